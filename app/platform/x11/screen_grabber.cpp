#include "platform/x11/screen_grabber.h"

#include "platform/x11/x11_monitors.h"

#include <QByteArray>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/x11/x11_api.h"

namespace corvana::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// How often a drawn pointer is looked at while the screen is still: pointer moves are not
// damage, and one query is a single round trip.
constexpr auto pointerPoll = std::chrono::milliseconds(16);
// The largest pointer picture a server hands out is 64 × 64; a move this close to the area
// may cross into it.
constexpr int pointerReach = 64;

thread_local int lastErrorCode = 0;

int recordError(Display*, XErrorEvent* event) {
    lastErrorCode = event->error_code;
    return 0;
}

// Xlib's default handler ends the process on any protocol error. A picture refused because a
// monitor was just unplugged must not end a host that runs for days, so errors are recorded
// for the thread that caused them and checked where they can happen.
void installErrorHandler(const Api& api) {
    static std::once_flag once;
    std::call_once(once, [&api] { api.setErrorHandler(recordError); });
}

bool isBgrx(const XImage& image, const Visual& visual) {
    return image.bits_per_pixel == 32 && image.byte_order == LSBFirst && visual.red_mask == 0xff0000 &&
           visual.green_mask == 0xff00 && visual.blue_mask == 0xff;
}

int milliseconds(std::chrono::nanoseconds span) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(span).count();
    return int(std::clamp<long long>(ms, 0, 60'000));
}

} // namespace

struct ScreenGrabber::Impl {
    const Api& api = Api::shared();
    Options options;
    Display* display = nullptr;
    Window root = 0;
    Visual* visual = nullptr;
    int eventFd = -1;

    XImage* shmImage = nullptr;
    XShmSegmentInfo shm{};
    bool shmAttached = false;
    std::vector<unsigned char> copy; // the picture when shared memory is not attached

    Damage damage = 0;
    int damageEventType = -1;
    bool changed = true; // the first picture is always due
    QRect dirty;          // reported changes since the last picture, in the area's coordinates
    bool wholeDue = true; // the shared picture must be read in full (first, or after a refusal)
    QRect pointerDrawn;   // where the pointer was painted into the shared picture

    bool drawsPointer = false;
    QPoint pointerAtGrab{-1, -1};
    Clock::time_point pointerCheckedAt{};

    ~Impl() {
        if (display) {
            const std::lock_guard lifecycle(x11::displayLifecycleMutex());
            if (damage) api.damageDestroy(display, damage);
            releaseSharedMemory();
            api.closeDisplay(display);
        }
        if (eventFd >= 0) ::close(eventFd);
    }

    void releaseSharedMemory() {
        if (shmAttached) {
            api.shmDetach(display, &shm);
            api.sync(display, False);
            shmAttached = false;
        }
        if (shm.shmaddr && shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
        shm.shmaddr = nullptr;
        if (shmImage) {
            shmImage->data = nullptr; // the segment is not Xlib's to free
            shmImage->f.destroy_image(shmImage);
            shmImage = nullptr;
        }
    }

    // Shared memory only works when the server runs on this machine; anything that fails here
    // leaves the slower XGetImage path.
    void attachSharedMemory(int depth) {
        if (!api.hasShm() || !api.shmQueryExtension(display)) return;
        const QRect& area = options.area;
        shmImage = api.shmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &shm, unsigned(area.width()),
                                      unsigned(area.height()));
        if (!shmImage) return;
        if (!isBgrx(*shmImage, *visual)) {
            releaseSharedMemory();
            return;
        }
        shm.shmid = shmget(IPC_PRIVATE, size_t(shmImage->bytes_per_line) * size_t(area.height()), IPC_CREAT | 0600);
        if (shm.shmid < 0) {
            releaseSharedMemory();
            return;
        }
        shm.shmaddr = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        shmImage->data = shm.shmaddr;
        shm.readOnly = False;
        lastErrorCode = 0;
        if (shm.shmaddr != reinterpret_cast<char*>(-1) && api.shmAttach(display, &shm)) {
            api.sync(display, False);
            shmAttached = lastErrorCode == 0;
        }
        // Marked for removal now: the segment goes when both sides have detached, even if
        // this process dies.
        shmctl(shm.shmid, IPC_RMID, nullptr);
        if (!shmAttached) releaseSharedMemory();
    }

    void watchDamage() {
        if (!options.watchChanges || !api.hasDamage()) return;
        int eventBase = 0;
        int errorBase = 0;
        int major = 1;
        int minor = 1;
        if (!api.damageQueryExtension(display, &eventBase, &errorBase) ||
            !api.damageQueryVersion(display, &major, &minor)) {
            return;
        }
        lastErrorCode = 0;
        damage = api.damageCreate(display, root, XDamageReportRawRectangles);
        api.sync(display, False);
        if (lastErrorCode != 0) {
            damage = 0;
            return;
        }
        damageEventType = eventBase + XDamageNotify;
    }

    void drainEvents() {
        while (api.pending(display) > 0) {
            XEvent event;
            api.nextEvent(display, &event);
            if (event.type != damageEventType) continue;
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
            const QRect damaged(notify.area.x, notify.area.y, notify.area.width, notify.area.height);
            if (damaged.intersects(options.area)) {
                changed = true;
                dirty |= damaged.intersected(options.area).translated(-options.area.topLeft());
            }
        }
    }

    void checkPointer(Clock::time_point now) {
        if (!drawsPointer || now - pointerCheckedAt < pointerPoll) return;
        pointerCheckedAt = now;
        Window rootReturn = 0;
        Window child = 0;
        int x = 0;
        int y = 0;
        int windowX = 0;
        int windowY = 0;
        unsigned int mask = 0;
        if (!api.queryPointer(display, root, &rootReturn, &child, &x, &y, &windowX, &windowY, &mask)) return;
        const QPoint now_(x, y);
        if (now_ == pointerAtGrab) return;
        const QRect reach = options.area.adjusted(-pointerReach, -pointerReach, pointerReach, pointerReach);
        if (reach.contains(now_) || reach.contains(pointerAtGrab)) changed = true;
        else pointerAtGrab = now_;
    }

    // Returns true when woken.
    bool waitReadable(std::chrono::nanoseconds timeout, bool withDisplay) {
        pollfd fds[2] = {{eventFd, POLLIN, 0}, {withDisplay ? api.connectionNumber(display) : -1, POLLIN, 0}};
        ::poll(fds, 2, milliseconds(timeout));
        if (fds[0].revents & POLLIN) {
            eventfd_t value = 0;
            eventfd_read(eventFd, &value);
            return true;
        }
        return false;
    }

    // Where `cursor` covers the area, in the area's coordinates.
    QRect pointerRect(const XFixesCursorImage* cursor) const {
        if (!cursor) return {};
        const QRect onScreen(cursor->x - cursor->xhot, cursor->y - cursor->yhot, cursor->width, cursor->height);
        return onScreen.intersected(options.area).translated(-options.area.topLeft());
    }

    void paintPointer(unsigned char* out, qsizetype bytesPerLine) {
        XFixesCursorImage* cursor = api.fixesGetCursorImage(display);
        if (!cursor) return;
        paintPointer(cursor, out, bytesPerLine);
        api.free(cursor);
    }

    void paintPointer(const XFixesCursorImage* cursor, unsigned char* out, qsizetype bytesPerLine) {
        const QRect& area = options.area;
        pointerAtGrab = QPoint(cursor->x, cursor->y);
        const int left = cursor->x - cursor->xhot - area.x();
        const int top = cursor->y - cursor->yhot - area.y();
        const int width = area.width();
        for (int row = 0; row < cursor->height; ++row) {
            const int y = top + row;
            if (y < 0 || y >= area.height()) continue;
            for (int column = 0; column < cursor->width; ++column) {
                const int x = left + column;
                if (x < 0 || x >= width) continue;
                // Premultiplied ARGB in the low 32 bits of each long.
                const auto argb = std::uint32_t(cursor->pixels[row * cursor->width + column]);
                const unsigned alpha = argb >> 24;
                if (alpha == 0) continue;
                unsigned char* pixel = out + qsizetype(y) * bytesPerLine + qsizetype(x) * 4;
                for (int channel = 0; channel < 3; ++channel) {
                    const unsigned source = (argb >> (8 * channel)) & 0xff;
                    pixel[channel] = static_cast<unsigned char>(source + pixel[channel] * (255 - alpha) / 255);
                }
            }
        }
    }

    // Reads rows [top, bottom) of the area into the same rows of the shared picture: Xlib
    // places a shared-memory picture at its data's offset in the segment, so a picture of
    // fewer rows starting further in fills just those rows.
    bool readRows(int top, int bottom) {
        const int fullHeight = shmImage->height;
        char* const fullData = shmImage->data;
        shmImage->height = bottom - top;
        shmImage->data = fullData + qsizetype(top) * shmImage->bytes_per_line;
        const bool ok = api.shmGetImage(display, root, shmImage, options.area.x(), options.area.y() + top, AllPlanes) &&
                        lastErrorCode == 0;
        shmImage->height = fullHeight;
        shmImage->data = fullData;
        return ok;
    }
};

ScreenGrabber::ScreenGrabber(const Options& options) : d(std::make_unique<Impl>()) {
    enableXlibThreads();
    const Api& api = d->api;
    installErrorHandler(api);
    d->options = options;
    if (options.area.isEmpty()) throw std::runtime_error("the capture area is empty");
    // Released before a failure unwinds into ~Impl, which takes it again to close the display.
    const std::lock_guard lifecycle(x11::displayLifecycleMutex());
    const QByteArray name = options.displayName.toLocal8Bit();
    d->display = api.openDisplay(options.displayName.isEmpty() ? nullptr : name.constData());
    if (!d->display) throw std::runtime_error("the X display could not be opened");
    const int screen = api.defaultScreen(d->display);
    d->root = api.defaultRootWindow(d->display);
    d->visual = api.defaultVisual(d->display, screen);
    const int depth = api.defaultDepth(d->display, screen);
    const QRect screenArea(0, 0, api.displayWidth(d->display, screen), api.displayHeight(d->display, screen));
    if (!screenArea.contains(options.area)) throw std::runtime_error("the capture area is outside the X screen");
    if (!d->visual || (depth != 24 && depth != 32) || d->visual->red_mask != 0xff0000 ||
        d->visual->green_mask != 0xff00 || d->visual->blue_mask != 0xff) {
        throw std::runtime_error("the X screen's pixel format is not supported");
    }
    d->eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->eventFd < 0) throw std::runtime_error("could not create an event descriptor");
    d->attachSharedMemory(depth);
    d->watchDamage();
    if (options.drawPointer && api.hasCursorImage()) {
        int eventBase = 0;
        int errorBase = 0;
        int major = 4;
        int minor = 0;
        d->drawsPointer = api.fixesQueryExtension(d->display, &eventBase, &errorBase) &&
                          api.fixesQueryVersion(d->display, &major, &minor);
    }
}

ScreenGrabber::~ScreenGrabber() = default;

bool ScreenGrabber::watchesChanges() const { return d->damage != 0; }
bool ScreenGrabber::usesSharedMemory() const { return d->shmAttached; }
int ScreenGrabber::width() const { return d->options.area.width(); }
int ScreenGrabber::height() const { return d->options.area.height(); }
qsizetype ScreenGrabber::frameBytes() const { return qsizetype(width()) * height() * 4; }

bool ScreenGrabber::waitForChange(std::chrono::nanoseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    if (!watchesChanges()) {
        for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
            if (d->waitReadable(deadline - now, false)) return false;
        }
        return true;
    }
    for (;;) {
        const auto now = Clock::now();
        d->checkPointer(now);
        // After the pointer query: its round trip reads any change report that came meanwhile
        // into Xlib's queue, where polling the connection no longer sees it, and the change
        // would wait for the next pointer poll (16 ms later).
        d->drainEvents();
        if (d->changed) return true;
        if (now >= deadline) return false;
        auto step = std::chrono::nanoseconds(deadline - now);
        if (d->drawsPointer) step = std::min<std::chrono::nanoseconds>(step, pointerPoll);
        if (d->waitReadable(step, true)) return d->changed;
    }
}

void ScreenGrabber::pause(std::chrono::nanoseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        if (d->waitReadable(deadline - now, false)) return;
    }
}

void ScreenGrabber::wake() { eventfd_write(d->eventFd, 1); }

bool ScreenGrabber::grab(unsigned char* out) {
    const std::optional<Picture> picture = grabInPlace();
    if (!picture) return false;
    const qsizetype rowBytes = qsizetype(width()) * 4;
    for (int row = 0; row < height(); ++row) {
        std::memcpy(out + row * rowBytes, picture->pixels + row * picture->bytesPerLine, size_t(rowBytes));
    }
    return true;
}

std::optional<ScreenGrabber::Picture> ScreenGrabber::grabInPlace() {
    const Api& api = d->api;
    const QRect& area = d->options.area;
    // Reports already here are of changes this picture shows. The rest is cleared before the
    // picture is taken: a change that lands between the two is reported again, never lost.
    if (d->damage) {
        d->drainEvents();
        api.damageSubtract(d->display, d->damage, 0, 0);
    }
    d->changed = false;
    lastErrorCode = 0;
    if (d->shmAttached) {
        // The pointer's picture first: its rows, old and new, are read again and painted over.
        XFixesCursorImage* cursor = d->drawsPointer ? api.fixesGetCursorImage(d->display) : nullptr;
        const QRect pointer = d->pointerRect(cursor);
        QRect rows = QRect(QPoint(0, 0), area.size());
        if (!d->wholeDue && d->damage) rows = d->dirty | d->pointerDrawn | pointer;
        const int top = rows.isEmpty() ? 0 : rows.top();
        const int bottom = rows.isEmpty() ? 0 : rows.bottom() + 1;
        if (top < bottom && !d->readRows(top, bottom)) {
            if (cursor) api.free(cursor);
            d->wholeDue = true;
            return std::nullopt;
        }
        d->wholeDue = false;
        d->dirty = QRect();
        auto* pixels = reinterpret_cast<unsigned char*>(d->shmImage->data);
        const qsizetype bytesPerLine = d->shmImage->bytes_per_line;
        if (cursor) {
            d->pointerAtGrab = QPoint(cursor->x, cursor->y);
            if (top < bottom) d->paintPointer(cursor, pixels, bytesPerLine);
            api.free(cursor);
        }
        d->pointerDrawn = pointer;
        return Picture{pixels, bytesPerLine, top, bottom};
    }
    XImage* image = api.getImage(d->display, d->root, area.x(), area.y(), unsigned(area.width()),
                                 unsigned(area.height()), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const bool usable = lastErrorCode == 0 && isBgrx(*image, *d->visual);
    if (usable) {
        const qsizetype rowBytes = qsizetype(area.width()) * 4;
        d->copy.resize(size_t(frameBytes()));
        for (int row = 0; row < area.height(); ++row) {
            std::memcpy(d->copy.data() + row * rowBytes, image->data + qsizetype(row) * image->bytes_per_line,
                        size_t(rowBytes));
        }
    }
    image->f.destroy_image(image);
    if (!usable) return std::nullopt;
    // The pointer is painted into our own copy, which the next picture replaces.
    if (d->drawsPointer) d->paintPointer(d->copy.data(), qsizetype(area.width()) * 4);
    return Picture{d->copy.data(), qsizetype(area.width()) * 4, 0, area.height()};
}

} // namespace corvana::x11
