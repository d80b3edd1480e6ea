/*
 * Draws a 16-bit counter as black and white blocks through Xlib and decodes it again from captured
 * pictures. Each timer tick paints the next value, waits for the X server and records the time
 * under that value, so a reader who decodes a frame can ask drawnAt() when it was drawn. Painting
 * and reading share blockCentre(), which fixes the layout in coordinates of a 1920 × 1080 screen.
 * The target is the root window until paintOnTop() replaces it with a window of the painter's own.
 */
#include "counter_painter.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <stdexcept>
#include <thread>

namespace {
// Two rows of 8 value blocks, then two rows with the complement: a frame caught while the
// blocks change does not read as a complement and is skipped.
constexpr int blockSize = 120;
// With 32 blocks in rows of 8, the area covers x from 40 to 1000 and y from 40 to 520.
constexpr int originX = 40;
constexpr int originY = 40;
constexpr int columns = 8;

// Blocks run left to right, then down: index 9 is row 1, column 1, with its centre at (220, 220).
QPoint blockCentre(int index) {
    const int row = index / columns;
    const int column = index % columns;
    return QPoint(originX + column * blockSize + blockSize / 2, originY + row * blockSize + blockSize / 2);
}

struct Xlib {
    decltype(&::XOpenDisplay) openDisplay;
    decltype(&::XCloseDisplay) closeDisplay;
    decltype(&::XDefaultRootWindow) defaultRoot;
    decltype(&::XCreateGC) createGC;
    decltype(&::XFreeGC) freeGC;
    decltype(&::XSetForeground) setForeground;
    decltype(&::XFillRectangle) fillRectangle;
    decltype(&::XSync) sync;
    decltype(&::XCreateSimpleWindow) createSimpleWindow;
    decltype(&::XChangeWindowAttributes) changeWindowAttributes;
    decltype(&::XMapRaised) mapRaised;
    decltype(&::XDestroyWindow) destroyWindow;
    decltype(&::XQueryTree) queryTree;
    decltype(&::XGetWindowAttributes) getWindowAttributes;
    decltype(&::XFree) free;
};

// The headers supply the function types, while the library itself is loaded at run time. The
// handle stays open because the pointers are used for as long as the painter lives. A missing
// library or function throws.
Xlib loadXlib() {
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) throw std::runtime_error("libX11 missing");
    Xlib x{};
    auto bind = [lib](const char* name, auto& out) {
        // `out` is a reference, so its type must lose the reference before it can serve as the
        // pointer type of the cast.
        out = reinterpret_cast<std::remove_reference_t<decltype(out)>>(dlsym(lib, name));
        if (!out) throw std::runtime_error(name);
    };
    bind("XOpenDisplay", x.openDisplay);
    bind("XCloseDisplay", x.closeDisplay);
    bind("XDefaultRootWindow", x.defaultRoot);
    bind("XCreateGC", x.createGC);
    bind("XFreeGC", x.freeGC);
    bind("XSetForeground", x.setForeground);
    bind("XFillRectangle", x.fillRectangle);
    bind("XSync", x.sync);
    bind("XCreateSimpleWindow", x.createSimpleWindow);
    bind("XChangeWindowAttributes", x.changeWindowAttributes);
    bind("XMapRaised", x.mapRaised);
    bind("XDestroyWindow", x.destroyWindow);
    bind("XQueryTree", x.queryTree);
    bind("XGetWindowAttributes", x.getWindowAttributes);
    bind("XFree", x.free);
    return x;
}
} // namespace

struct CounterPainter::Impl {
    Xlib x = loadXlib();
    Display* display = nullptr;
    Window root = 0;
    Window target = 0; // where the blocks go: the root window or the painter's own
    QPoint offset;      // of `target` on the screen
    GC gc = nullptr;

    // Counts the direct children of the root window that are viewable; windows that exist but are
    // not mapped do not count. A failed query counts as none.
    int mappedWindows() {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!x.queryTree(display, root, &rootReturn, &parent, &children, &count)) return 0;
        int mapped = 0;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (x.getWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) ++mapped;
        }
        // Xlib allocates the child list, and the caller has to release it with XFree.
        if (children) x.free(children);
        return mapped;
    }
};

CounterPainter::CounterPainter(const QString& displayName) : m_impl(new Impl) {
    m_impl->display = m_impl->x.openDisplay(displayName.toLatin1().constData());
    if (!m_impl->display) throw std::runtime_error("cannot open display");
    m_impl->root = m_impl->x.defaultRoot(m_impl->display);
    m_impl->target = m_impl->root;
    m_impl->gc = m_impl->x.createGC(m_impl->display, m_impl->root, 0, nullptr);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(16); // 60 Hz
    connect(&m_timer, &QTimer::timeout, this, &CounterPainter::paint);
}

CounterPainter::~CounterPainter() {
    // The window and the graphics context go before the connection they belong to, and m_impl
    // last, since it holds the function pointers for these calls. The root window is not the
    // painter's to destroy.
    if (m_impl->target != m_impl->root) m_impl->x.destroyWindow(m_impl->display, m_impl->target);
    m_impl->x.freeGC(m_impl->display, m_impl->gc);
    m_impl->x.closeDisplay(m_impl->display);
    delete m_impl;
}

void CounterPainter::start() { m_timer.start(); }
void CounterPainter::stop() { m_timer.stop(); }

bool CounterPainter::paintOnTop(int windows, std::chrono::milliseconds limit) {
    auto& x = m_impl->x;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 50 ms and blocks the calling thread meanwhile, so a timer on that thread does
    // not paint until the wait is over.
    while (m_impl->mappedWindows() < windows) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The window is made once; a later call only raises it again. It takes its depth from the root
    // window, so the graphics context made for the root fits it too.
    if (m_impl->target == m_impl->root) {
        const int width = columns * blockSize;
        // 16 * 2 / 8 = 4 rows of 120 pixels, 480 in all.
        const int height = bits * 2 / columns * blockSize;
        m_impl->target = x.createSimpleWindow(m_impl->display, m_impl->root, originX, originY, unsigned(width),
                                              unsigned(height), 0, 0, 0);
        // No window manager decides where it goes: it stays exactly over the counter's area.
        XSetWindowAttributes attributes{};
        // Has to be set before the window is mapped, since that is when a window manager would
        // step in.
        attributes.override_redirect = True;
        x.changeWindowAttributes(m_impl->display, m_impl->target, CWOverrideRedirect, &attributes);
        m_impl->offset = QPoint(originX, originY);
    }
    x.mapRaised(m_impl->display, m_impl->target);
    x.sync(m_impl->display, False);
    return true;
}

void CounterPainter::paint() {
    // Runs up to 65535 and then starts again at 0. The first value painted is 1.
    m_counter = (m_counter + 1) % (1 << bits);
    auto& x = m_impl->x;
    for (int i = 0; i < bits * 2; ++i) {
        const bool bit = (m_counter >> (i % bits)) & 1;
        // Blocks 0 to 15 show the bits from the lowest up, blocks 16 to 31 their opposites. For 5,
        // blocks 0 and 2 are white in the first half, and 16 and 18 are the only black ones in the
        // second.
        const bool white = i < bits ? bit : !bit;
        x.setForeground(m_impl->display, m_impl->gc, white ? 0xffffff : 0x000000);
        const QPoint c = blockCentre(i);
        // Turns screen coordinates into those of the target: block 0 starts at (40, 40) on the
        // root window and at (0, 0) in the painter's own.
        const QPoint corner = c - QPoint(blockSize / 2, blockSize / 2) - m_impl->offset;
        x.fillRectangle(m_impl->display, m_impl->target, m_impl->gc, corner.x(), corner.y(), blockSize, blockSize);
    }
    // The value is on the screen once the server has processed the requests.
    x.sync(m_impl->display, False);
    // Each lap overwrites the time of the lap before, so a value stands for its latest drawing.
    // The store is atomic because drawnAt() may run on another thread.
    m_drawn[size_t(m_counter)].store(steadyNowNs());
}

// Samples one pixel at the centre of each block, where scaling blurs least. Expects four bytes per
// pixel, with `stride` in bytes, and a picture of the whole screen.
std::optional<int> CounterPainter::readBgrx(const uchar* data, int width, int height, int stride) {
    int value = 0;
    int complement = 0;
    for (int i = 0; i < bits * 2; ++i) {
        const QPoint c = blockCentre(i);
        // Each axis is scaled by itself: in a picture 1280 pixels wide, block 0 with its centre at
        // x = 100 is read at 100 * 1280 / 1920 = 66.
        const int px = c.x() * width / 1920;
        const int py = c.y() * height / 1080;
        const uchar* p = data + py * stride + px * 4;
        const int luma = (p[0] + p[1] + p[2]) / 3;
        // An average up to 96 is black and from 160 on white; a single block in between discards
        // the whole frame.
        if (luma > 96 && luma < 160) return std::nullopt; // mid-change or smeared
        const bool white = luma >= 160;
        if (i < bits) {
            value |= int(white) << i;
        } else {
            complement |= int(white) << (i - bits);
        }
    }
    // Each bit must differ between the halves: 5 and 65530 give 65535 and pass. An all-black or
    // all-white picture gives 0 and is rejected, so a blank frame is not taken for a value.
    if ((value ^ complement) != (1 << bits) - 1) return std::nullopt;
    return value;
}

std::optional<int> CounterPainter::read(const QImage& frame) {
    if (frame.isNull()) return std::nullopt;
    // On a little-endian machine RGB32 lies in memory as blue, green, red and an unused byte, the
    // layout readBgrx() expects.
    const QImage rgb = frame.format() == QImage::Format_RGB32 ? frame : frame.convertToFormat(QImage::Format_RGB32);
    return readBgrx(rgb.constBits(), rgb.width(), rgb.height(), int(rgb.bytesPerLine()));
}
