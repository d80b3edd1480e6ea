#pragma once

#include "host_sharing.h"
#include "models/session_state.h"
#include "models/signaling_state.h"
#include "platform/async/alive_guard.h"
#include "platform/async/completion.h"
#include "platform/async/serial_queue.h"
#include "platform/desktop/desktop_platform.h"
#include "tray_appearance.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvana {

class PlatformBrightness;
class PreferencesStore;
class SharingCaptureExclusion;
class TrayService;
class WindowManager;
struct TrayMenuItem;

// Everything the program does with its one window and its tray icon: the start-up window, its
// saved geometry, start minimised, minimise and close to the tray, the tray icon, tooltip and
// menu following the connection state, quitting, and the sharing mode in which the window
// turns into a small always-on-top banner.
//
// Window actions the user starts are guarded: a failure becomes `lastError` (shown as a warning
// icon), never an exception. Sharing-mode changes and tray refreshes run one after another on
// one chain.
class DesktopService : public QObject, public HostSharing {
    Q_OBJECT
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)
    Q_PROPERTY(bool sharing READ isSharing NOTIFY changed)
    Q_PROPERTY(bool collapsed READ isCollapsed NOTIFY changed)
    Q_PROPERTY(bool captureExcluded READ isCaptureExcluded NOTIFY changed)
    Q_PROPERTY(bool trayReady READ isTrayReady NOTIFY changed)
    Q_PROPERTY(bool maximized READ isMaximized NOTIFY windowStateChanged)
    Q_PROPERTY(bool fullScreen READ isFullScreen NOTIFY windowStateChanged)
public:
    using Platform = DesktopPlatform;
    using Operation = std::function<QCoro::Task<>()>;

    // `readStartMinimized` reads the UI preferences; `windowPreferences` keeps the geometry.
    DesktopService(Platform platform, std::shared_ptr<PreferencesStore> windowPreferences,
                   std::function<QCoro::Task<bool>()> readStartMinimized, Operation onQuit,
                   QObject* parent = nullptr);
    ~DesktopService() override;

    // Run for the tray's Disconnect and for closing the window while sharing.
    void setOnDisconnect(Operation onDisconnect);

    // The start-up sequence, once; later calls share it. Never fails: a failure becomes
    // lastError and the window stays usable.
    QCoro::Task<> initialize();
    QCoro::Task<> show();
    QCoro::Task<> minimizeToTray();
    QCoro::Task<> quit();
    QCoro::Task<> closeWindow();
    QCoro::Task<> toggleMaximized();
    // The new full-screen state; failures reach the caller.
    QCoro::Task<bool> toggleFullscreen();
    QCoro::Task<> leaveViewerFullscreen();
    QCoro::Task<> beginHostSharing() override;
    QCoro::Task<> endHostSharing() override;
    QCoro::Task<> setSharingCollapsed(bool collapsed);
    void setSessionPhase(SessionPhase phase);
    void setSignalingStatus(SignalingStatus status);
    void dispose();

    // For the title bar, the rail and the banner: each starts the operation above and returns.
    Q_INVOKABLE void requestShow();
    Q_INVOKABLE void requestMinimizeToTray();
    Q_INVOKABLE void requestToggleMaximized();
    Q_INVOKABLE void requestClose();
    Q_INVOKABLE void requestQuit();
    Q_INVOKABLE void requestToggleFullscreen();
    Q_INVOKABLE void requestLeaveFullscreen();
    Q_INVOKABLE void requestSharingCollapsed(bool collapsed);
    // Moves the window with the pointer (title bar, banner); guarded.
    Q_INVOKABLE void startDragging();

    const QString& lastError() const { return m_lastError; }
    // The desktop's light or dark setting that the tray follows (none on some platforms).
    PlatformBrightness* brightness() const;
    bool isSharing() const { return m_sharing; }
    bool isCollapsed() const { return m_collapsed; }
    bool isCaptureExcluded() const { return m_captureExcluded.has_value(); }
    bool isTrayReady() const { return m_trayReady; }
    bool isWindowReady() const { return m_windowReady; }
    bool isQuitting() const { return m_quitting; }
    // A geometry save is waiting for the window to keep still.
    bool isGeometrySavePending() const { return m_saveTimer.isActive(); }
    bool isMaximized() const;
    bool isFullScreen() const;
    // What the tray shows now, none before it was first set.
    std::optional<TrayState> appliedTrayState() const { return m_appliedState; }

    static constexpr std::chrono::milliseconds quitLimit{2000};
    static constexpr std::chrono::milliseconds geometrySaveDelay{500};
    static constexpr std::chrono::milliseconds trayRefreshInterval{5000};

Q_SIGNALS:
    void changed();
    void windowStateChanged();
    // The window is gone after quit(): the program ends.
    void finished();

private:
    QCoro::Task<> initializeSteps();
    QCoro::Task<> startUp();
    QCoro::Task<> restoreGeometry();
    QCoro::Task<> saveGeometry();
    QCoro::Task<> showSteps();
    QCoro::Task<> minimizeSteps();
    QCoro::Task<> quitSteps();
    QCoro::Task<> beginSharingSteps();
    QCoro::Task<> endSharingSteps();
    QCoro::Task<> collapseSteps(bool collapsed);
    QCoro::Task<> refreshTraySteps();
    QCoro::Task<> waitFor(std::function<bool()> condition);
    void applyTrayAppearance(std::optional<bool> sharing = std::nullopt);
    void setTrayMenu();
    void placeSharingWindow(bool preservePosition);
    void refreshTray();
    void scheduleGeometrySave();
    void onCloseRequested();
    void onMinimized();
    void onShowItem();
    void onMenuItem(const QString& key);
    void fail(const QString& message);
    void notify();
    void runDisconnect();

    Platform m_platform;
    std::shared_ptr<PreferencesStore> m_windowPreferences;
    std::function<QCoro::Task<bool>()> m_readStartMinimized;
    Operation m_onQuit;
    Operation m_onDisconnect;

    bool m_windowReady = false;
    bool m_trayReady = false;
    bool m_quitting = false;
    bool m_disposed = false;
    bool m_sharing = false;
    bool m_collapsed = false;
    bool m_startMinimized = false;
    SessionPhase m_phase = SessionPhase::idle;
    SignalingStatus m_status = SignalingStatus::disconnected;
    std::optional<TrayState> m_appliedState;
    std::optional<bool> m_appliedDark;
    std::optional<QRectF> m_savedBounds;
    bool m_savedMaximized = false;
    bool m_savedFullScreen = false;
    bool m_savedResizable = true;
    std::optional<std::uintptr_t> m_captureExcluded;
    QString m_lastError;

    SerialQueue m_chain;
    std::optional<Completion<void>> m_initialization;
    QTimer m_trayTimer;
    QTimer m_saveTimer;
    std::vector<QMetaObject::Connection> m_listeners;
    AliveGuard m_alive;
};

} // namespace corvana
