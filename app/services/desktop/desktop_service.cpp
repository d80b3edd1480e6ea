#include "desktop_service.h"

#include "platform/async/detach.h"
#include "platform/async/user_error.h"
#include "platform/async/with_timeout.h"
#include "platform/desktop/platform_brightness.h"
#include "platform/desktop/sharing_capture_exclusion.h"
#include "platform/desktop/tray_service.h"
#include "platform/desktop/window_manager.h"
#include "platform/logging/log_categories.h"
#include "platform/storage/preferences_store.h"
#include "window_geometry.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace corvana {

namespace {

const QString trayFailed = QStringLiteral("The tray could not be set up. The app will stay accessible in its window.");
const QString trayRefreshFailed = QStringLiteral("The tray status could not be updated.");
const QString actionFailed = QStringLiteral("The window action could not be completed. Please try again.");
const QString notReady = QStringLiteral("Window did not become ready.");
const QString indicatorNotReady = QStringLiteral("The sharing indicator is not ready.");
const QString cannotStayOnTop = QStringLiteral("The sharing banner cannot stay on top.");
const QString indicatorNotVisible = QStringLiteral("The sharing indicator is not visible.");
const QString noDisplay = QStringLiteral("No display is available for sharing controls.");
const QString restoreFailed = QStringLiteral("The sharing window could not be restored. Try Disconnect again.");

const QSizeF startSize(1120, 780);
const QSizeF minimumSize(780, 600);
constexpr std::chrono::milliseconds pollInterval{20};
constexpr std::chrono::milliseconds waitLimit{3000};

QCoro::Task<> pause(std::chrono::milliseconds delay) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
}

std::vector<TrayMenuItem> trayMenu(bool sharing) {
    std::vector<TrayMenuItem> items;
    items.push_back({QStringLiteral("show"),
                     sharing ? QStringLiteral("Show sharing controls") : QStringLiteral("Open Corvana"), false});
    if (sharing) items.push_back({QStringLiteral("disconnect"), QStringLiteral("Disconnect"), false});
    items.push_back({QString(), QString(), true});
    items.push_back({QStringLiteral("quit"), QStringLiteral("Quit Corvana"), false});
    return items;
}

} // namespace

DesktopService::DesktopService(Platform platform, std::shared_ptr<PreferencesStore> windowPreferences,
                               std::function<QCoro::Task<bool>()> readStartMinimized, Operation onQuit,
                               QObject* parent)
    : QObject(parent), m_platform(std::move(platform)), m_windowPreferences(std::move(windowPreferences)),
      m_readStartMinimized(std::move(readStartMinimized)), m_onQuit(std::move(onQuit)) {
    m_trayTimer.setInterval(trayRefreshInterval);
    connect(&m_trayTimer, &QTimer::timeout, this, &DesktopService::refreshTray);
    m_saveTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the save waits the full half second.
    m_saveTimer.setTimerType(Qt::PreciseTimer);
    m_saveTimer.setInterval(geometrySaveDelay);
    connect(&m_saveTimer, &QTimer::timeout, this,
            [this] { detach(saveGeometry(), lcDesktop(), "Saving the window geometry"); });
}

DesktopService::~DesktopService() { dispose(); }

void DesktopService::setOnDisconnect(Operation onDisconnect) { m_onDisconnect = std::move(onDisconnect); }

bool DesktopService::isMaximized() const { return m_windowReady && m_platform.window->isMaximized(); }

bool DesktopService::isFullScreen() const { return m_windowReady && m_platform.window->isFullScreen(); }

void DesktopService::notify() {
    if (!m_disposed) Q_EMIT changed();
}

void DesktopService::fail(const QString& message) {
    if (m_disposed) return;
    qCWarning(lcDesktop).noquote() << message;
    m_lastError = message;
    Q_EMIT changed();
}

// ---- start-up -------------------------------------------------------------------------------

QCoro::Task<> DesktopService::initialize() {
    if (!m_initialization) {
        Completion<void> done;
        m_initialization = done;
        auto run = [](DesktopService* self, Completion<void> finished) -> QCoro::Task<> {
            auto alive = self->m_alive.token();
            co_await self->initializeSteps();
            Q_UNUSED(alive);
            finished.resolve();
        };
        detach(run(this, done), lcDesktop(), "Starting the window and tray");
    }
    Completion<void> current = *m_initialization;
    co_await current;
}

QCoro::Task<> DesktopService::initializeSteps() {
    auto alive = m_alive.token();
    try {
        if (m_readStartMinimized) m_startMinimized = co_await m_readStartMinimized();
    } catch (...) {
        // Unreadable preferences: start as usual.
    }
    if (!alive) co_return;
    try {
        co_await startUp();
    } catch (const std::exception& e) {
        if (!alive) co_return;
        qCWarning(lcDesktop) << "start-up failed:" << e.what();
        m_lastError = trayFailed;
        if (m_windowReady) {
            try {
                m_platform.window->show();
                m_platform.window->focus();
            } catch (...) {
            }
        }
        notify();
    }
}

QCoro::Task<> DesktopService::startUp() {
    auto alive = m_alive.token();
    WindowManager& window = *m_platform.window;
    window.initialize();
    m_listeners.push_back(connect(&window, &WindowManager::closeRequested, this, &DesktopService::onCloseRequested));
    m_listeners.push_back(connect(&window, &WindowManager::minimized, this, &DesktopService::onMinimized));
    for (auto signal : {&WindowManager::maximized, &WindowManager::unmaximized, &WindowManager::moved,
                        &WindowManager::resized})
        m_listeners.push_back(connect(&window, signal, this, &DesktopService::scheduleGeometrySave));
    m_listeners.push_back(
        connect(&window, &WindowManager::stateChanged, this, &DesktopService::windowStateChanged));
    if (m_platform.brightness) {
        m_platform.brightness->start();
        m_listeners.push_back(
            connect(m_platform.brightness.get(), &PlatformBrightness::changed, this, &DesktopService::refreshTray));
    }
    m_windowReady = true;

    window.setSize(startSize);
    window.center();
    window.setMinimumSize(minimumSize);
    window.setTitleBarHidden(true);
    window.setTitle(QStringLiteral("Corvana"));
    co_await restoreGeometry();
    if (!alive) co_return;
    if (!m_startMinimized) {
        window.show();
        window.focus();
    }

    TrayService& tray = *m_platform.tray;
    m_listeners.push_back(connect(&tray, &TrayService::leftButtonDown, this, &DesktopService::onShowItem));
    m_listeners.push_back(connect(&tray, &TrayService::rightButtonDown, this, [this] {
        try {
            m_platform.tray->popUpMenu();
        } catch (...) {
            fail(actionFailed);
        }
    }));
    m_listeners.push_back(connect(&tray, &TrayService::menuItemClicked, this, &DesktopService::onMenuItem));
    tray.initialize();
    applyTrayAppearance();
    setTrayMenu();
    m_trayReady = true;
    applyTrayAppearance();

    m_trayTimer.start();
    if (m_startMinimized) window.hide();
    window.setPreventClose(true);
    notify();
}

// ---- geometry -------------------------------------------------------------------------------

QCoro::Task<> DesktopService::restoreGeometry() {
    auto alive = m_alive.token();
    try {
        auto stored = co_await m_windowPreferences->getStringList(windowGeometryKey);
        if (!alive || !stored) co_return;
        const QStringList record = *stored;
        std::vector<QRectF> areas;
        for (const DisplayInfo& display : m_platform.window->displays()) areas.push_back(workAreaOf(display));
        if (auto bounds = restoredWindowBounds(record, areas)) m_platform.window->setBounds(*bounds);
        if (restoredWindowMaximized(record)) m_platform.window->maximize();
    } catch (...) {
        // A geometry that cannot be restored leaves the window centred.
    }
}

void DesktopService::scheduleGeometrySave() {
    if (m_disposed) return;
    m_saveTimer.start();
}

QCoro::Task<> DesktopService::saveGeometry() {
    auto alive = m_alive.token();
    if (!m_windowReady || m_sharing || m_disposed) co_return;
    try {
        WindowManager& window = *m_platform.window;
        if (window.isFullScreen() || window.isMinimized()) co_return;
        if (window.isMaximized()) {
            auto stored = co_await m_windowPreferences->getStringList(windowGeometryKey);
            if (!alive || !stored) co_return;
            const QStringList record = *stored;
            if (auto updated = maximizedGeometryRecord(record))
                co_await m_windowPreferences->setStringList(windowGeometryKey, *updated);
            co_return;
        }
        const QStringList record = windowGeometryRecord(window.bounds(), false);
        co_await m_windowPreferences->setStringList(windowGeometryKey, record);
    } catch (...) {
        // The next move saves again.
    }
}

// ---- guarded window actions ----------------------------------------------------------------

QCoro::Task<> DesktopService::waitFor(std::function<bool()> condition) {
    auto alive = m_alive.token();
    for (std::chrono::milliseconds waited{0}; waited < waitLimit; waited += pollInterval) {
        if (condition()) co_return;
        co_await pause(pollInterval);
        if (!alive) co_return;
    }
    if (condition()) co_return;
    throw UserError(notReady);
}

QCoro::Task<> DesktopService::showSteps() {
    if (!m_windowReady) co_return;
    auto alive = m_alive.token();
    WindowManager& window = *m_platform.window;
    if (window.isMinimized()) {
        window.restore();
        co_await waitFor([&window] { return !window.isMinimized(); });
        if (!alive) co_return;
    }
    if (!window.isVisible()) {
        window.show();
        co_await waitFor([&window] { return window.isVisible(); });
        if (!alive) co_return;
    }
    window.focus();
}

PlatformBrightness* DesktopService::brightness() const { return m_platform.brightness.get(); }

QCoro::Task<> DesktopService::show() {
    auto alive = m_alive.token();
    try {
        co_await showSteps();
    } catch (...) {
        if (alive) fail(actionFailed);
    }
}

QCoro::Task<> DesktopService::minimizeSteps() {
    if (!m_windowReady) co_return;
    if (m_sharing) {
        // Through the chain, so it never interleaves with the end of sharing.
        co_await setSharingCollapsed(true);
    } else if (m_trayReady) {
        m_platform.window->hide();
    } else {
        m_platform.window->minimize();
    }
}

QCoro::Task<> DesktopService::minimizeToTray() {
    auto alive = m_alive.token();
    try {
        co_await minimizeSteps();
    } catch (...) {
        if (alive) fail(actionFailed);
    }
}

QCoro::Task<> DesktopService::closeWindow() {
    try {
        if (m_windowReady) m_platform.window->close();
    } catch (...) {
        fail(actionFailed);
    }
    co_return;
}

QCoro::Task<> DesktopService::toggleMaximized() {
    try {
        if (m_windowReady && !m_sharing) {
            if (m_platform.window->isMaximized())
                m_platform.window->unmaximize();
            else
                m_platform.window->maximize();
        }
    } catch (...) {
        fail(actionFailed);
    }
    co_return;
}

QCoro::Task<bool> DesktopService::toggleFullscreen() {
    if (m_sharing || !m_windowReady) co_return false;
    const bool next = !m_platform.window->isFullScreen();
    m_platform.window->setFullScreen(next);
    co_return next;
}

QCoro::Task<> DesktopService::leaveViewerFullscreen() {
    if (m_sharing || !m_windowReady) co_return;
    if (m_platform.window->isFullScreen()) m_platform.window->setFullScreen(false);
}

void DesktopService::startDragging() {
    try {
        if (m_windowReady) m_platform.window->startDragging();
    } catch (...) {
        fail(actionFailed);
    }
}

// ---- quitting -------------------------------------------------------------------------------

QCoro::Task<> DesktopService::quit() {
    if (m_quitting || !m_windowReady) co_return;
    auto alive = m_alive.token();
    m_quitting = true;
    m_trayTimer.stop();
    std::exception_ptr failure;
    try {
        auto steps = quitSteps();
        co_await withTimeout(std::move(steps), quitLimit);
    } catch (const TimeoutError&) {
        qCWarning(lcDesktop) << "quitting did not finish within" << quitLimit.count() << "ms; ending anyway";
        failure = std::current_exception();
    } catch (const std::exception& e) {
        qCWarning(lcDesktop) << "quitting failed:" << e.what();
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (m_trayReady) {
        try {
            m_platform.tray->destroy();
        } catch (...) {
        }
    }
    try {
        m_platform.window->setPreventClose(false);
        m_platform.window->destroy();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) fail(actionFailed);
    Q_EMIT finished();
}

QCoro::Task<> DesktopService::quitSteps() {
    if (m_onQuit) co_await m_onQuit();
}

// ---- window and tray events -----------------------------------------------------------------

void DesktopService::runDisconnect() {
    if (m_onDisconnect)
        detach(m_onDisconnect(), lcDesktop(), "Disconnecting");
    else
        detach(show(), lcDesktop(), "Showing the window");
}

void DesktopService::onCloseRequested() {
    if (m_disposed) return;
    if (m_sharing)
        runDisconnect();
    else if (m_trayReady)
        detach(minimizeToTray(), lcDesktop(), "Hiding the window");
    else
        detach(quit(), lcDesktop(), "Quitting");
}

void DesktopService::onMinimized() {
    if (m_disposed || !m_trayReady) return;
    // After the window system has finished its own change of state, which would otherwise show
    // the window again right after it was hidden.
    QMetaObject::invokeMethod(
        this, [this] { detach(minimizeToTray(), lcDesktop(), "Hiding the window"); }, Qt::QueuedConnection);
}

void DesktopService::onShowItem() {
    if (m_disposed) return;
    if (m_sharing)
        detach(setSharingCollapsed(false), lcDesktop(), "Expanding the sharing controls");
    else
        detach(show(), lcDesktop(), "Showing the window");
}

void DesktopService::onMenuItem(const QString& key) {
    if (m_disposed) return;
    if (key == QLatin1String("show"))
        onShowItem();
    else if (key == QLatin1String("disconnect"))
        runDisconnect();
    else if (key == QLatin1String("quit"))
        detach(quit(), lcDesktop(), "Quitting");
}

// ---- tray -----------------------------------------------------------------------------------

void DesktopService::applyTrayAppearance(std::optional<bool> sharing) {
    if (m_disposed) return;
    const TrayState state = resolveTrayState(m_phase, sharing.value_or(m_sharing), m_status);
    const bool platformDark = m_platform.brightness && m_platform.brightness->isDark();
    const auto registry = m_platform.systemUsesLightTheme ? m_platform.systemUsesLightTheme() : std::nullopt;
    const bool dark = trayUsesDarkBackground(platformDark, registry);
    if (m_appliedState == state && m_appliedDark == dark) return;
    m_platform.tray->setIcon(trayIconAsset(state, dark));
    m_platform.tray->setToolTip(trayTooltip(state));
    m_appliedState = state;
    m_appliedDark = dark;
}

void DesktopService::setTrayMenu() { m_platform.tray->setMenu(trayMenu(m_sharing)); }

QCoro::Task<> DesktopService::refreshTraySteps() {
    if (m_trayReady && !m_quitting) applyTrayAppearance();
    co_return;
}

void DesktopService::refreshTray() {
    if (m_disposed) return;
    struct Refresh {
        static QCoro::Task<> run(DesktopService* self, AliveGuard::Token alive) {
            try {
                auto step = [self, alive]() -> QCoro::Task<> {
                    if (alive) co_await self->refreshTraySteps();
                };
                co_await self->m_chain.enqueue(step);
            } catch (...) {
                if (alive) self->fail(trayRefreshFailed);
            }
        }
    };
    detach(Refresh::run(this, m_alive.token()), lcDesktop(), "Refreshing the tray");
}

void DesktopService::setSessionPhase(SessionPhase phase) {
    m_phase = phase;
    refreshTray();
}

void DesktopService::setSignalingStatus(SignalingStatus status) {
    m_status = status;
    refreshTray();
}

// ---- sharing mode ---------------------------------------------------------------------------

// Each chained step checks the service still exists when its turn comes.
QCoro::Task<> DesktopService::beginHostSharing() {
    auto alive = m_alive.token();
    auto step = [this, alive]() -> QCoro::Task<> {
        if (alive) co_await beginSharingSteps();
    };
    co_await m_chain.enqueue(step);
}

QCoro::Task<> DesktopService::endHostSharing() {
    auto alive = m_alive.token();
    auto step = [this, alive]() -> QCoro::Task<> {
        if (alive) co_await endSharingSteps();
    };
    co_await m_chain.enqueue(step);
}

QCoro::Task<> DesktopService::setSharingCollapsed(bool collapsed) {
    auto alive = m_alive.token();
    try {
        auto step = [this, alive, collapsed]() -> QCoro::Task<> {
            if (alive) co_await collapseSteps(collapsed);
        };
        co_await m_chain.enqueue(step);
    } catch (...) {
        if (alive) fail(actionFailed);
    }
}

void DesktopService::placeSharingWindow(bool preservePosition) {
    WindowManager& window = *m_platform.window;
    const QRectF current = window.bounds();
    std::vector<QRectF> areas;
    for (const DisplayInfo& display : window.displays()) {
        const QRectF area = workAreaOf(display);
        if (area.width() > 0 && area.height() > 0) areas.push_back(area);
    }
    const auto area = sharingWorkArea(current, areas);
    if (!area) throw UserError(noDisplay);
    const QRectF bounds =
        sharingWindowBounds(m_collapsed, preservePosition ? std::optional<QRectF>(current) : std::nullopt, *area);
    window.setMinimumSize(bounds.size());
    window.setBounds(bounds);
}

QCoro::Task<> DesktopService::beginSharingSteps() {
    auto alive = m_alive.token();
    if (m_initialization) {
        Completion<void> started = *m_initialization;
        co_await started;
        if (!alive) co_return;
    }
    if (!m_windowReady || !m_trayReady || m_disposed) throw UserError(indicatorNotReady);
    if (m_sharing) co_return;
    WindowManager& window = *m_platform.window;
    m_savedBounds = window.bounds();
    m_savedMaximized = window.isMaximized();
    m_savedFullScreen = window.isFullScreen();
    m_savedResizable = window.isResizable();

    m_sharing = true;
    m_collapsed = false;
    co_await show();
    if (!alive) co_return;
    if (m_savedFullScreen) window.setFullScreen(false);
    if (m_savedMaximized) window.unmaximize();
    window.setTitleBarHidden(true);
    window.setResizable(false);
    placeSharingWindow(false);

    window.setAlwaysOnTop(true);
    if (!window.isAlwaysOnTop()) throw UserError(cannotStayOnTop);
    if (!window.isVisible()) throw UserError(indicatorNotVisible);

    SharingCaptureExclusion* exclusion = m_platform.captureExclusion;
    try {
        if (exclusion && exclusion->supported()) {
            const std::uintptr_t handle = window.nativeHandle();
            if (exclusion->setExcluded(handle, true)) m_captureExcluded = handle;
        }
    } catch (...) {
        // The banner then says it may appear in the shared picture.
    }

    setTrayMenu();
    applyTrayAppearance();
    notify();
    co_await window.waitForNextFrame();
}

QCoro::Task<> DesktopService::endSharingSteps() {
    if (!m_sharing) co_return;
    WindowManager& window = *m_platform.window;
    if (m_captureExcluded) {
        bool included = false;
        try {
            included = m_platform.captureExclusion && m_platform.captureExclusion->setExcluded(*m_captureExcluded, false);
        } catch (...) {
        }
        if (!included) throw UserError(restoreFailed);
        m_captureExcluded.reset();
    }
    window.setAlwaysOnTop(false);
    window.setTitleBarHidden(true);
    window.setMinimumSize(minimumSize);
    window.setResizable(m_savedResizable);
    if (m_savedBounds) window.setBounds(*m_savedBounds);
    if (m_savedMaximized) window.maximize();
    if (m_savedFullScreen) window.setFullScreen(true);

    applyTrayAppearance(false);
    m_sharing = false;
    m_collapsed = false;
    m_savedBounds.reset();
    setTrayMenu();
    notify();
}

QCoro::Task<> DesktopService::collapseSteps(bool collapsed) {
    if (!m_sharing || m_disposed) co_return;
    auto alive = m_alive.token();
    const bool previous = m_collapsed;
    m_collapsed = collapsed;
    try {
        placeSharingWindow(true);
        // The guarded show: a window that is slow to appear is reported, and the strip still
        // gets its new size, stays on top and is drawn.
        co_await show();
        if (!alive) co_return;
        m_platform.window->setAlwaysOnTop(true);
        notify();
        co_await m_platform.window->waitForNextFrame();
    } catch (...) {
        if (!alive) throw;
        m_collapsed = previous;
        notify();
        throw;
    }
}

// ---- QML entry points -----------------------------------------------------------------------

void DesktopService::requestShow() { detach(show(), lcDesktop(), "Showing the window"); }
void DesktopService::requestMinimizeToTray() { detach(minimizeToTray(), lcDesktop(), "Hiding the window"); }
void DesktopService::requestToggleMaximized() { detach(toggleMaximized(), lcDesktop(), "Maximising the window"); }
void DesktopService::requestClose() { detach(closeWindow(), lcDesktop(), "Closing the window"); }
void DesktopService::requestQuit() { detach(quit(), lcDesktop(), "Quitting"); }
void DesktopService::requestToggleFullscreen() {
    detach(toggleFullscreen(), lcDesktop(), "Switching full screen");
}
void DesktopService::requestLeaveFullscreen() {
    detach(leaveViewerFullscreen(), lcDesktop(), "Leaving full screen");
}
void DesktopService::requestSharingCollapsed(bool collapsed) {
    detach(setSharingCollapsed(collapsed), lcDesktop(), "Collapsing the sharing controls");
}

void DesktopService::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    m_trayTimer.stop();
    m_saveTimer.stop();
    for (auto& connection : m_listeners) QObject::disconnect(connection);
    m_listeners.clear();
}

} // namespace corvana
