/*
 * Turns window commands into calls on one QQuickWindow and turns that window's changes into the
 * manager's signals. initialize() must succeed first: it looks the window up, installs the close
 * filter and connects the change signals. Until then commands throw through window(), while the
 * state queries answer false. State changes are compared with m_lastStates to tell entering a
 * state from leaving it, and close events pass through eventFilter(), where m_preventClose can
 * stop them.
 */
#include "quick_window_manager.h"

#include "platform/async/completion.h"
#include "platform/async/with_timeout.h"
#include "platform/logging/log_categories.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QWindowStateChangeEvent>

#include <stdexcept>

namespace corvana {

namespace {
// A window that is not drawing (hidden, or on a stalled display) never swaps a frame; nobody
// waits longer than this for one. Past it the wait simply ends: the window was placed and
// shown, and a frame that is late must not fail what the window was asked to do.
constexpr std::chrono::milliseconds frameLimit{3000};
// Qt's own "no maximum" for window sizes (QWINDOWSIZE_MAX, not public in Qt 6.4).
constexpr int noMaximum = (1 << 24) - 1;
} // namespace

QuickWindowManager::QuickWindowManager(std::function<QQuickWindow*()> findWindow, QObject* parent)
    : WindowManager(parent), m_findWindow(std::move(findWindow)) {}

QuickWindowManager::~QuickWindowManager() {
    // The window may have been deleted first; the QPointer is then null and there is nothing to
    // detach from.
    if (m_window) m_window->removeEventFilter(this);
}

void QuickWindowManager::initialize() {
    // A repeated call changes nothing, so signals are not connected twice.
    if (m_window) return;
    QQuickWindow* found = m_findWindow ? m_findWindow() : nullptr;
    if (!found) throw std::runtime_error("the user interface has no window");
    m_window = found;
    // Taken before connecting, so the first change is compared with the window's real state.
    m_lastStates = found->windowStates();
    found->installEventFilter(this);
    connect(found, &QWindow::xChanged, this, &WindowManager::moved);
    connect(found, &QWindow::yChanged, this, &WindowManager::moved);
    connect(found, &QWindow::widthChanged, this, &WindowManager::resized);
    connect(found, &QWindow::heightChanged, this, &WindowManager::resized);
    connect(found, &QWindow::windowStateChanged, this, [this](Qt::WindowState) {
        if (!m_window) return;
        // The signal carries a single state, but a window can be maximised and minimised together,
        // so the full set of flags is read instead.
        const Qt::WindowStates next = m_window->windowStates();
        const Qt::WindowStates previous = m_lastStates;
        m_lastStates = next;
        onWindowStateChanged(previous, next);
    });
}

QQuickWindow* QuickWindowManager::quickWindow() const { return m_window; }

QQuickWindow& QuickWindowManager::window() {
    if (!m_window) throw std::runtime_error("the window is not ready");
    return *m_window;
}

const QQuickWindow& QuickWindowManager::window() const {
    if (!m_window) throw std::runtime_error("the window is not ready");
    return *m_window;
}

// Reports transitions rather than states. Going from maximised to maximised plus minimised emits
// minimized() but not unmaximized(), because the maximised flag is still set; stateChanged()
// follows in either case.
void QuickWindowManager::onWindowStateChanged(Qt::WindowStates previous, Qt::WindowStates next) {
    if (next.testFlag(Qt::WindowMinimized) && !previous.testFlag(Qt::WindowMinimized)) Q_EMIT minimized();
    if (next.testFlag(Qt::WindowMaximized) && !previous.testFlag(Qt::WindowMaximized)) Q_EMIT maximized();
    if (!next.testFlag(Qt::WindowMaximized) && previous.testFlag(Qt::WindowMaximized)) Q_EMIT unmaximized();
    Q_EMIT stateChanged();
}

void QuickWindowManager::setSize(const QSizeF& size) { window().resize(size.toSize()); }

// Centres within the area left free by panels and taskbars. An 800x600 window in a 1920x1040 area
// at the origin lands at (560, 220). Without a screen the position stays as it is.
void QuickWindowManager::center() {
    QQuickWindow& w = window();
    QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    QRect frame(QPoint(), w.size());
    frame.moveCenter(area.center());
    w.setPosition(frame.topLeft());
}

void QuickWindowManager::setMinimumSize(const QSizeF& size) {
    // Remembered because setResizable(false) overwrites the window's own minimum.
    m_minimumSize = size;
    window().setMinimumSize(size.toSize());
}

void QuickWindowManager::setFlag(Qt::WindowType flag, bool on) {
    QQuickWindow& w = window();
    // An unchanged flag is not sent to the window system again.
    if (w.flags().testFlag(flag) == on) return;
    w.setFlag(flag, on);
}

void QuickWindowManager::setTitleBarHidden(bool hidden) { setFlag(Qt::FramelessWindowHint, hidden); }

void QuickWindowManager::setTitle(const QString& title) { window().setTitle(title); }

void QuickWindowManager::show() {
    QQuickWindow& w = window();
    // Keeps a maximised or full-screen window so; show() alone would drop the state.
    const Qt::WindowStates states = w.windowStates() & ~Qt::WindowMinimized;
    // Set before the window becomes visible, so it appears directly in its final state.
    w.setWindowStates(states);
    w.setVisible(true);
}

void QuickWindowManager::hide() { window().setVisible(false); }

void QuickWindowManager::focus() {
    QQuickWindow& w = window();
    w.raise();
    w.requestActivate();
}

void QuickWindowManager::minimize() { window().showMinimized(); }

void QuickWindowManager::restore() {
    QQuickWindow& w = window();
    w.setWindowStates(w.windowStates() & ~Qt::WindowMinimized);
    w.setVisible(true);
}

void QuickWindowManager::maximize() {
    QQuickWindow& w = window();
    // Qt ranks minimised and full screen above maximised, so both flags must go for the window to
    // actually appear maximised.
    w.setWindowStates((w.windowStates() & ~(Qt::WindowMinimized | Qt::WindowFullScreen)) | Qt::WindowMaximized);
}

void QuickWindowManager::unmaximize() {
    QQuickWindow& w = window();
    w.setWindowStates(w.windowStates() & ~Qt::WindowMaximized);
}

// The maximised flag is left alone both ways, so a window that was maximised before full screen
// returns to maximised afterwards.
void QuickWindowManager::setFullScreen(bool fullScreen) {
    QQuickWindow& w = window();
    if (fullScreen)
        w.setWindowStates((w.windowStates() & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
    else
        w.setWindowStates(w.windowStates() & ~Qt::WindowFullScreen);
}

void QuickWindowManager::setResizable(bool resizable) {
    QQuickWindow& w = window();
    m_resizable = resizable;
    // A fixed minimum and maximum is how X11 and Windows window managers learn that a window
    // cannot be resized.
    if (resizable) {
        // The maximum is lifted before the minimum is restored, so a remembered minimum larger
        // than the locked size never exceeds the maximum.
        w.setMaximumSize(QSize(noMaximum, noMaximum));
        w.setMinimumSize(m_minimumSize.toSize());
    } else {
        w.setMaximumSize(w.size());
        w.setMinimumSize(w.size());
    }
}

void QuickWindowManager::setAlwaysOnTop(bool onTop) { setFlag(Qt::WindowStaysOnTopHint, onTop); }

void QuickWindowManager::startDragging() { window().startSystemMove(); }

// This and the queries below answer false without a window instead of throwing, so they can be
// asked at any time.
bool QuickWindowManager::isVisible() const { return m_window && m_window->isVisible(); }
bool QuickWindowManager::isMinimized() const {
    return m_window && m_window->windowStates().testFlag(Qt::WindowMinimized);
}
bool QuickWindowManager::isMaximized() const {
    return m_window && m_window->windowStates().testFlag(Qt::WindowMaximized);
}
bool QuickWindowManager::isFullScreen() const {
    return m_window && m_window->windowStates().testFlag(Qt::WindowFullScreen);
}
bool QuickWindowManager::isResizable() const { return m_resizable; }
bool QuickWindowManager::isAlwaysOnTop() const {
    return m_window && m_window->flags().testFlag(Qt::WindowStaysOnTopHint);
}

QRectF QuickWindowManager::bounds() const { return QRectF(window().geometry()); }

// A locked window has equal minimum and maximum sizes, which would hold it at its old size. The
// limits are opened, the geometry is set, and the limits are pinned to the new size: a window
// locked at 400x300 can become 500x350 and stays locked there.
void QuickWindowManager::setBounds(const QRectF& bounds) {
    QQuickWindow& w = window();
    const QRect rect = bounds.toRect();
    if (!m_resizable) {
        w.setMinimumSize(QSize(0, 0));
        w.setMaximumSize(QSize(noMaximum, noMaximum));
    }
    w.setGeometry(rect);
    if (!m_resizable) {
        w.setMinimumSize(rect.size());
        w.setMaximumSize(rect.size());
    }
}

// winId() creates the native window if there is none yet, so this query can have that effect.
quintptr QuickWindowManager::nativeHandle() const { return m_window ? m_window->winId() : 0; }

std::vector<DisplayInfo> QuickWindowManager::displays() const {
    std::vector<DisplayInfo> result;
    for (QScreen* screen : QGuiApplication::screens()) {
        DisplayInfo info;
        // The size covers the whole screen, while the visible position and size below leave out
        // reserved areas such as taskbars.
        info.size = QSizeF(screen->geometry().size());
        const QRect available = screen->availableGeometry();
        info.visiblePosition = QPointF(available.topLeft());
        info.visibleSize = QSizeF(available.size());
        result.push_back(info);
    }
    return result;
}

void QuickWindowManager::setPreventClose(bool prevent) { m_preventClose = prevent; }

// With m_preventClose set, this ends in closeRequested() and the window stays open.
void QuickWindowManager::close() { window().close(); }

void QuickWindowManager::destroy() {
    if (!m_window) return;
    // Clearing the flag and removing the filter come before close(), which would otherwise be
    // refused and only reported.
    m_preventClose = false;
    m_window->removeEventFilter(this);
    m_window->close();
    m_window->destroy();
}

QCoro::Task<> QuickWindowManager::waitForNextFrame() {
    // Throws when awaited if there is no window.
    QPointer<QQuickWindow> target = m_window;
    if (!target) throw std::runtime_error("the window is not ready");
    Completion<void> drawn;
    // Connected before update() so the requested frame cannot be missed. Using this object as
    // context runs the lambda in its thread, even when the frame is swapped on a render thread.
    auto connection = connect(target.data(), &QQuickWindow::frameSwapped, this, [drawn]() mutable { drawn.resolve(); });
    target->update();
    // Disconnects on every way out, so frames after a timeout no longer reach the completion.
    struct Disconnect {
        QMetaObject::Connection connection;
        ~Disconnect() { QObject::disconnect(connection); }
    } disconnect{connection};
    try {
        // withTimeout() takes a task, so the completion is wrapped in one. It is passed as a
        // parameter because that lives in the coroutine's frame; a capture would die with the
        // temporary lambda.
        auto waiting = [](Completion<void> done) -> QCoro::Task<> { co_await done; }(drawn);
        co_await withTimeout(std::move(waiting), frameLimit);
    } catch (const TimeoutError&) {
        qCInfo(lcDesktop) << "no frame was drawn within" << frameLimit.count() << "ms; going on without it";
    }
}

bool QuickWindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose) {
        // Ignoring the event tells Qt that the close was refused; returning true keeps the window
        // from handling it.
        event->ignore();
        Q_EMIT closeRequested();
        return true;
    }
    return WindowManager::eventFilter(watched, event);
}

} // namespace corvana
