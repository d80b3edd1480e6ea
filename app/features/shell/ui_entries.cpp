/*
 * Builds the objects that QML binds to and makes them reachable as singletons of the Corvana
 * module. Type registration happens once per process, while the objects belong to one UiEntries;
 * the two meet through a property that install() sets on the engine. When QML first uses a
 * singleton, the callback reads that property, finds the UiEntries and picks the object from it.
 * Some objects are made in the constructor, others on first use as children of UiEntries. The
 * constructor also ties the theme to the saved preferences and the desktop's brightness.
 */
#include "ui_entries.h"

#include "app_navigation.h"
#include "desktop_handle.h"
#include "features/about/about_controller.h"
#include "features/home/home_controller.h"
#include "features/home/qr_code.h"
#include "features/home/remote_id_draft.h"
#include "features/host/approval_dialog_view_model.h"
#include "features/host/host_dialogs_bridge.h"
#include "features/host/host_screens.h"
#include "features/host/screen_source_list_model.h"
#include "features/host/sharing_banner_view_model.h"
#include "features/records/records_screens.h"
#include "features/viewer/remote_input_surface.h"
#include "features/viewer/video_output.h"
#include "features/viewer/viewer_screen.h"
#include "features/viewer/viewer_screens.h"
#include "l10n/sentence_builders.h"
#include "models/ui_preferences.h"
#include "platform/clipboard.h"
#include "platform/desktop/platform_brightness.h"
#include "providers/app_container.h"
#include "remote_id_focus.h"
#include "services/desktop/desktop_service.h"
#include "services/records/ui_event_log.h"
#include "services/records/ui_preferences_controller.h"
#include "services/session/session_password.h"
#include "session_events.h"
#include "session_view.h"
#include "signaling_view.h"
#include "theme/theme_controller.h"

#include <QQmlEngine>
#include <QtQml>

#include <mutex>

namespace corvana {

namespace {

// install() writes this property and the singleton callbacks read it, so both must use the same
// name.
const char* const enginePropertyName = "corvanaUiEntries";

// Each T gets its own picker, so one C++ type can back only one singleton name; a second
// registration of the same T would replace the picker for both.
template <typename T>
void registerSingleton(const char* name, T* (*pick)(UiEntries&)) {
    // One registration per process; the callback resolves the object of the asking engine.
    static T* (*picker)(UiEntries&) = nullptr;
    picker = pick;
    qmlRegisterSingletonType<T>("Corvana", 1, 0, name, [](QQmlEngine* engine, QJSEngine*) -> T* {
        auto* entries = engine->property(enginePropertyName).value<UiEntries*>();
        // An engine that install() has not prepared has no such property, so the singleton comes
        // out null.
        if (!entries || !picker) return nullptr;
        T* object = picker(*entries);
        // QML deletes singleton instances with the engine unless they are marked as C++ owned;
        // these belong to UiEntries or the container.
        if (object) QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
        return object;
    });
}

void registerTypes() {
    registerSingleton<ThemeController>("Theme", [](UiEntries& e) { return &e.theme(); });
    registerSingleton<AppNavigation>("Navigation", [](UiEntries& e) { return &e.navigationProvider(); });
    registerSingleton<RemoteIdFocus>("RemoteIdFocus", [](UiEntries& e) { return &e.remoteIdFocusProvider(); });
    registerSingleton<RemoteIdDraft>("RemoteIdDraft", [](UiEntries& e) { return &e.remoteIdDraftProvider(); });
    registerSingleton<SignalingView>("Signaling", [](UiEntries& e) { return &e.signaling(); });
    registerSingleton<SessionView>("Session", [](UiEntries& e) { return &e.session(); });
    registerSingleton<HomeController>("Home", [](UiEntries& e) { return &e.home(); });
    registerSingleton<SessionEvents>("SessionEvents", [](UiEntries& e) { return &e.sessionEvents(); });
    registerSingleton<AboutController>("About", [](UiEntries& e) { return &e.about(); });
    registerSingleton<SessionPassword>("OwnPassword",
                                       [](UiEntries& e) { return &e.container().sessionPasswordProvider(); });
    registerSingleton<DesktopHandle>("Desktop", [](UiEntries& e) {
        // Reuses the handle made for an earlier call, so two engines with the same UiEntries share
        // one.
        if (auto* handle = e.findChild<DesktopHandle*>(QString(), Qt::FindDirectChildrenOnly)) return handle;
        // The handle gets null for the service where the container has no desktop platform.
        DesktopService* service =
            e.container().hasDesktopPlatform() ? &e.container().desktopServiceProvider() : nullptr;
        return new DesktopHandle(service, &e);
    });
    // The records pages (Address Book, Recent, the recent strip, Settings) build their view
    // models through this one entry.
    registerSingleton<RecordsScreens>("Records", [](UiEntries& e) { return &e.records(); });
    // The host's screens: the request dialogs and the sharing strip.
    qmlRegisterUncreatableType<HostDialogsBridge>("Corvana", 1, 0, "HostDialogsBridge", QStringLiteral("From Host.dialogs"));
    // Uncreatable types let QML know the type without constructing it; the text is the error shown
    // if QML tries.
    qmlRegisterUncreatableType<ApprovalDialogViewModel>("Corvana", 1, 0, "ApprovalDialogViewModel",
                                                         QStringLiteral("Opened by the listener"));
    qmlRegisterUncreatableType<ScreenSourceListModel>("Corvana", 1, 0, "ScreenSourceListModel",
                                                       QStringLiteral("Opened by the listener"));
    qmlRegisterUncreatableType<SharingBannerViewModel>("Corvana", 1, 0, "SharingBannerViewModel",
                                                        QStringLiteral("From Host.banner"));
    registerSingleton<HostScreens>("Host", [](UiEntries& e) {
        if (auto* host = e.findChild<HostScreens*>(QString(), Qt::FindDirectChildrenOnly)) return host;
        return new HostScreens(e.container(), &e);
    });
    // UiEntries has no accessor for its sentence builder, so it is found as the direct child made
    // in the constructor.
    registerSingleton<SentenceBuilders>("S", [](UiEntries& e) {
        return e.findChild<SentenceBuilders*>(QString(), Qt::FindDirectChildrenOnly);
    });
    // The viewer screen: built on first use, like the desktop handle. Its two items are
    // registered by hand: the static library's generated registration is never linked in.
    qmlRegisterType<RemoteInputSurface>("Corvana", 1, 0, "RemoteInputSurface");
    qmlRegisterType<VideoOutput>("Corvana", 1, 0, "VideoOutput");
    registerSingleton<ViewerScreens>("Viewer", [](UiEntries& e) {
        if (auto* screens = e.findChild<ViewerScreens*>(QString(), Qt::FindDirectChildrenOnly)) return screens;
        AppContainer& c = e.container();
        DesktopService* desktop = c.hasDesktopPlatform() ? &c.desktopServiceProvider() : nullptr;
        // Parented to UiEntries, which makes it the child that the next lookup finds.
        return new ViewerScreens(c.sessionStateProvider(), c.sessionServiceProvider(), c.webrtcServiceProvider(),
                                 c.mediaStatsProvider(), desktop, &e);
    });
}

} // namespace

// Members are initialised in the order the header declares them, and later ones dereference
// earlier ones: m_home needs the signaling view, session view, draft and clipboard already built.
// The raw pointers are children of this object, which is itself a child of the container.
UiEntries::UiEntries(AppContainer& container)
    : QObject(&container), m_container(container), m_clipboard(std::make_unique<QtClipboard>()),
      m_theme(new ThemeController(this)), m_sentences(new SentenceBuilders(this)),
      m_navigation(new AppNavigation(this)), m_focus(new RemoteIdFocus(this)), m_draft(new RemoteIdDraft(this)),
      m_signaling(new SignalingView(container.signalingStateProvider(), container.signalingServiceProvider(), this)),
      m_session(new SessionView(container.sessionStateProvider(), container.sessionServiceProvider(), this)),
      m_home(new HomeController(*m_signaling, *m_session, *m_draft, *m_clipboard, this)),
      m_sessionEvents(new SessionEvents(container.historyRecorderProvider(), *m_signaling, *m_session, this)),
      m_about(new AboutController(container, *m_clipboard, this)),
      m_records(new RecordsScreens(container, *m_clipboard, this)) {
    UiEventLog& log = container.uiEventLogProvider();
    m_navigation->onPageChanged([&log](const QString& name) { log.recordPage(name); });
    followPreferences();
}

// Defined here because the header only forward-declares Clipboard, and unique_ptr needs the full
// type to delete it.
UiEntries::~UiEntries() = default;

void UiEntries::followPreferences() {
    UiPreferencesController& prefs = m_container.uiPreferencesProvider();
    const auto apply = [this, &prefs] {
        // The system setting while preferences load or when they failed to load.
        ThemeMode mode = ThemeMode::system;
        if (prefs.state().value()) mode = prefs.state().value()->theme();
        switch (mode) {
        case ThemeMode::light: m_theme->setMode(ThemeController::Mode::Light); break;
        case ThemeMode::dark: m_theme->setMode(ThemeController::Mode::Dark); break;
        case ThemeMode::system: m_theme->setMode(ThemeController::Mode::System); break;
        }
    };
    connect(&prefs, &UiPreferencesController::changed, this, apply);
    // The signal only tells of later changes; this call sets the mode for the state as it is now.
    apply();
    // "System" follows the same desktop setting as the tray's icons.
    if (m_container.hasDesktopPlatform()) {
        // With a null brightness source the theme is given no desktop setting to follow.
        if (PlatformBrightness* brightness = m_container.desktopServiceProvider().brightness()) {
            m_theme->followDesktop(*brightness);
        }
    }
}

void UiEntries::install(QQmlEngine& engine) {
    static std::once_flag once;
    // QML type registration is process-wide, so a second engine skips it and only gets its own
    // property, import path and image provider.
    std::call_once(once, registerTypes);
    // Must be set before the engine loads QML that uses a singleton, or the callback returns null.
    engine.setProperty(enginePropertyName, QVariant::fromValue(this));
    engine.addImportPath(QStringLiteral("qrc:/"));
    // The engine takes ownership of the provider, hence the bare new.
    engine.addImageProvider(QStringLiteral("qr"), new QrCodeImageProvider);
}

} // namespace corvana
