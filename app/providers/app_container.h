#pragma once

#include "platform_services.h"
#include "platform/async/alive_guard.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvana {

class AddressBookFiles;
class AddressBookList;
class AddressBookRepository;
class AppStorage;
class DesktopService;
class StartupEnabledController;
class StartupService;
class HostCapabilitiesService;
class HostSharing;
class InputInjector;
class MediaStatsProjection;
class SessionController;
class SessionPassword;
class SessionService;
class WebRtcService;
class HistoryList;
class HistoryRecorder;
class HistoryRepository;
class LocalDatabase;
class RecordsEntries;
class UiEventLog;
class UiPreferencesController;
class UiPreferencesStore;
struct PackageInfo;
class LicenceRegistry;
class SettingsController;
class SignalingController;
class SignalingService;

class AppSettings;

// What a caller may set instead of the build-time defaults (the headless peer does, to talk to a
// test server through a local STUN server). Empty means the default.
struct ContainerOptions {
    QString serverUrl;
    QString stunUrl;
    bool tickCapture = false; // capture on a fixed tick instead of on change (benchmarks compare)
};

// The one service container of the process. Each entry is created on first use, exactly once,
// and every cross-service listener is set up here. Screens read entries; they never build
// services themselves.
class AppContainer : public QObject {
    Q_OBJECT
public:
    explicit AppContainer(PlatformServices platform, QObject* parent = nullptr);
    AppContainer(PlatformServices platform, ContainerOptions options, QObject* parent = nullptr);
    ~AppContainer() override;

    // The settings used until (and unless) storage provides others.
    AppSettings defaultSettings() const;

    // Builds what must work before and without any screen: the signaling connection, the
    // session (so an incoming request is heard) and the history recorder (so every session is
    // recorded).
    void startServices();
    // The quit sequence: ends the session, leaves the signaling server and waits for pending
    // history writes, at most `quitLimit` in all, then disposes everything. Never throws.
    QCoro::Task<> shutdown();
    static constexpr std::chrono::milliseconds quitLimit{2000};

    AppStorage& storageProvider();
    SettingsController& settingsProvider();
    const QString& serverScopeProvider();
    LicenceRegistry& licenceRegistry();
    // Signaling entries (signaling_entries.cpp). Building the service starts the connection as
    // soon as the settings are available.
    SignalingService& signalingServiceProvider();
    SignalingController& signalingStateProvider();
    // Session entries (session_entries.cpp).
    WebRtcService& webrtcServiceProvider();
    std::shared_ptr<InputInjector> inputInjectorProvider();
    HostCapabilitiesService& hostCapabilitiesProvider();
    SessionPassword& sessionPasswordProvider();
    SessionService& sessionServiceProvider();
    SessionController& sessionStateProvider();
    MediaStatsProjection& mediaStatsProvider();
    // Who shows the host's sharing indicator; until one is set, sessions share without one.
    void setHostSharing(HostSharing* sharing);
    // Desktop entries (desktop_entries.cpp): the window and tray service, which also becomes
    // the host's sharing indicator. Needs PlatformServices::desktop.
    DesktopService& desktopServiceProvider();
    // Whether this program runs a window and tray (single-screen tests and the headless peer do not).
    bool hasDesktopPlatform() const { return bool(m_platform.desktop); }
    // Launch at login (desktop_entries.cpp): the service, and whether it is on.
    StartupService& startupServiceProvider();
    StartupEnabledController& startupEnabledProvider();

    // Local records (the entries live in RecordsEntries).
    RecordsEntries& recordsEntries();
    QCoro::Task<LocalDatabase*> localDatabaseProvider();
    QCoro::Task<> invalidateLocalDatabaseProvider();
    QCoro::Task<AddressBookRepository*> addressBookRepositoryProvider();
    AddressBookList& addressBookListProvider();
    AddressBookFiles& addressBookFilesProvider();
    QCoro::Task<HistoryRepository*> historyRepositoryProvider();
    HistoryList& historyListProvider();
    HistoryRecorder& historyRecorderProvider();
    UiPreferencesStore& uiPreferencesStoreProvider();
    UiPreferencesController& uiPreferencesProvider();
    UiEventLog& uiEventLogProvider();
    QCoro::Task<PackageInfo> packageInfoProvider();

    // Installs the listener that (re)starts the signaling connection on settings: it fires at
    // once with the current value and then on every change, and calls `connect` only when the
    // settings become available with a new server URL.
    void listenSettingsForSignaling(std::function<void()> connect);

    // Runs every registered disposal callback, in registration order. Idempotent.
    void dispose();

protected:
    void onDispose(std::function<void()> callback);

private:
    QCoro::Task<> quitSteps();

    PlatformServices m_platform;
    ContainerOptions m_options;
    std::unique_ptr<AppStorage> m_storage;
    SettingsController* m_settings = nullptr;
    std::optional<QString> m_serverScope;
    std::unique_ptr<LicenceRegistry> m_licences;
    SignalingService* m_signalingService = nullptr;
    SignalingController* m_signalingController = nullptr;
    WebRtcService* m_webrtc = nullptr;
    std::shared_ptr<InputInjector> m_injector;
    HostCapabilitiesService* m_capabilities = nullptr;
    SessionPassword* m_password = nullptr;
    SessionService* m_session = nullptr;
    SessionController* m_sessionController = nullptr;
    MediaStatsProjection* m_mediaStats = nullptr;
    HostSharing* m_hostSharing = nullptr;
    DesktopService* m_desktop = nullptr;
    std::unique_ptr<StartupService> m_startup;
    StartupEnabledController* m_startupEnabled = nullptr;
    RecordsEntries* m_records = nullptr;
    std::vector<std::function<void()>> m_disposers;
    bool m_disposed = false;
    AliveGuard m_alive;
};

} // namespace corvana
