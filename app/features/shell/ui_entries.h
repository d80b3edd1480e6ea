#pragma once

#include <QObject>

#include <memory>

class QQmlEngine;

namespace corvana {

class AboutController;
class AppContainer;
class AppNavigation;
class Clipboard;
class HomeController;
class RemoteIdDraft;
class RecordsScreens;
class RemoteIdFocus;
class SentenceBuilders;
class SessionEvents;
class SessionView;
class SignalingView;
class ThemeController;

// The objects QML binds to, built once over the container's services and owned by the
// container (this object is its child). install() makes each a singleton of the Corvana
// module for one engine.
class UiEntries : public QObject {
    Q_OBJECT
public:
    explicit UiEntries(AppContainer& container);
    ~UiEntries() override;

    // Registers the singletons and the QR image provider with `engine`. The registration
    // callbacks find these objects through the engine, so each engine sees its own entries.
    void install(QQmlEngine& engine);

    AppContainer& container() { return m_container; }
    ThemeController& theme() { return *m_theme; }
    AppNavigation& navigationProvider() { return *m_navigation; }
    RemoteIdFocus& remoteIdFocusProvider() { return *m_focus; }
    RemoteIdDraft& remoteIdDraftProvider() { return *m_draft; }
    SignalingView& signaling() { return *m_signaling; }
    SessionView& session() { return *m_session; }
    HomeController& home() { return *m_home; }
    SessionEvents& sessionEvents() { return *m_sessionEvents; }
    AboutController& about() { return *m_about; }
    RecordsScreens& records() { return *m_records; }

private:
    void followPreferences();

    AppContainer& m_container;
    std::unique_ptr<Clipboard> m_clipboard;
    ThemeController* m_theme;
    SentenceBuilders* m_sentences;
    AppNavigation* m_navigation;
    RemoteIdFocus* m_focus;
    RemoteIdDraft* m_draft;
    SignalingView* m_signaling;
    SessionView* m_session;
    HomeController* m_home;
    SessionEvents* m_sessionEvents;
    AboutController* m_about;
    RecordsScreens* m_records;
};

} // namespace corvana
