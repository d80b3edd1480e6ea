// The real main window under a private Xvfb (xcb platform, so the clipboard is the X one),
// against the real signaling server, driven by mouse and key events and found by objectName.
#include "app_window.h"
#include "features/shell/ui_entries.h"
#include "models/device_id.h"
#include "peer_process.h"
#include "providers/app_container.h"
#include "models/ui_preferences.h"
#include "quick_items.h"
#include "services/records/ui_event_log.h"
#include "services/records/ui_preferences_controller.h"
#include "services/session/session_controller.h"
#include "services/session/session_password.h"
#include "services/session/session_service.h"
#include "services/signaling/signaling_controller.h"
#include "signal_server_launcher.h"
#include "task_runner.h"
#include "temp_profile.h"
#include "theme/app_theme.h"
#include "theme/theme_controller.h"
#include "xvfb_screen.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJSEngine>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace corvana;
using namespace corvana::testing;
using namespace std::chrono_literals;

namespace {

QString screenshotDir() {
    const QString dir = qEnvironmentVariable("CORVANA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}


} // namespace

class TstHomeWindow : public QObject {
    Q_OBJECT

    SignalServerLauncher m_server;
    TempProfile m_profile;
    AppWindow m_app;
    QQuickWindow* m_window = nullptr;

    QObject* find(const QString& name) { return m_app.find(name); }
    QQuickItem* item(const QString& name) { return m_app.item(name); }
    QString text(const QString& name) { return m_app.text(name); }
    bool shown(const QString& name) { return m_app.shown(name); }
    bool enabled(const QString& name) { return item(name) && item(name)->isEnabled(); }

    void click(QQuickItem* target) {
        QVERIFY(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
    }
    void typeKeys(const QString& keys) {
        for (const QChar c : keys) QTest::keyClick(m_window, c.toLatin1());
    }
    void typeInto(const QString& name, const QString& keys) {
        QQuickItem* field = item(name);
        QVERIFY(field);
        click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        typeKeys(keys);
    }
    void clearField(const QString& name) { find(name)->setProperty("text", QString()); }
    QObject* appActions() { return m_window->property("actions").value<QObject*>(); }
    QObject* page() { return find(QStringLiteral("home-screen")); }
    SignalingController& signaling() { return m_app.container().signalingStateProvider(); }
    SessionController& session() { return m_app.container().sessionStateProvider(); }

    // Calls a dialog operation from JavaScript and returns the object its callback fills in.
    QJSValue callAction(const QString& script) {
        QJSValue fn = m_app.engine().evaluate(script);
        return fn.call({m_app.engine().toScriptValue(appActions()), m_app.engine().toScriptValue(page())});
    }

    QImage grab() { return m_window->grabWindow(); }
    void setTheme(ThemeController::Mode mode) {
        m_app.entries().theme().setMode(mode);
        QTRY_VERIFY(!m_app.entries().theme().animating());
        // Let the scene graph draw the settled colours.
        QTRY_COMPARE(grab().pixelColor(m_window->width() - 4, m_window->height() - 4).isValid(), true);
    }
    QColor pixelOf(const QImage& image, QQuickItem* target, QPointF local) {
        return image.pixelColor(target->mapToScene(local).toPoint());
    }
    static bool near(QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
    }
    void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(session().state().phase == SessionPhase::idle, 20000); }

private Q_SLOTS:
    void initTestCase() {
        // Learn a free port, then run without a server first: the window must start offline.
        QVERIFY(m_server.start());
        m_server.stop();
        ContainerOptions options;
        options.serverUrl = m_server.url();
        QVERIFY(m_app.load(m_profile.platformServices(), options));
        QVERIFY(m_app.show());
        m_window = m_app.window();
    }

    void cleanupTestCase() { m_app.stop(); }

    void withoutAnIdTheCardShowsDashes() {
        QCOMPARE(text("device-id"), QStringLiteral("— — —"));
        QVERIFY(!enabled("copy-device-id"));
        QVERIFY(!enabled("share-device-id-button"));
        QVERIFY(enabled("regenerate-password"));
        // Offline: Connect is disabled and "Retry now" is offered.
        QVERIFY(!enabled("connect-button"));
        QVERIFY(shown("retry-now"));
        QVERIFY(QStringList({"Offline", "Reconnecting", "Connecting"})
                    .contains(item("connection-indicator")->property("label").toString()));
    }

    void retryNowShowsTheAssignedId() {
        QVERIFY(m_server.start());
        click(item("retry-now"));
        QTRY_VERIFY_WITH_TIMEOUT(signaling().state().status() == SignalingStatus::connected, 20000);
        const QString id = signaling().deviceId();
        QVERIFY(DeviceId::matchesPattern(id));
        QTRY_COMPARE(text("device-id"), DeviceId::format(id));
        QCOMPARE(item("connection-indicator")->property("label").toString(), QStringLiteral("Online"));
        QTRY_VERIFY(!shown("retry-now"));
        QVERIFY(enabled("copy-device-id"));
        QVERIFY(enabled("share-device-id-button"));
        QVERIFY(enabled("connect-button"));
        QCOMPARE(text("connect-button"), QStringLiteral("Connect"));
    }

    void connectShowsIncomingConnectionWhileApproving() {
        QTemporaryDir dir;
        const QString passwordFile = dir.filePath(QStringLiteral("password"));
        QFile file(passwordFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(m_app.container().sessionPasswordProvider().value().toUtf8());
        file.close();
        PeerProcess viewer;
        QVERIFY(viewer.start({QStringLiteral("--server"), m_server.url(), QStringLiteral("--profile"),
                              dir.filePath(QStringLiteral("viewer")), QStringLiteral("viewer"), QStringLiteral("--target"),
                              signaling().deviceId(), QStringLiteral("--password-file"), passwordFile,
                              QStringLiteral("--seconds"), QStringLiteral("5")}));
        QTRY_VERIFY_WITH_TIMEOUT(session().state().phase == SessionPhase::awaitingApproval, 20000);
        QTRY_COMPARE(text("connect-button"), QStringLiteral("Incoming connection"));
        QVERIFY(!enabled("connect-button"));
        // The request also opened the approval dialog over the window; it goes once the
        // request is answered, and the next clicks must not land on its closing overlay.
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("approval-dialog")), 20000);
        runTask(m_app.container().sessionServiceProvider().reject());
        waitIdle();
        QTRY_VERIFY(!find(QStringLiteral("approval-dialog")));
        QTRY_COMPARE(text("connect-button"), QStringLiteral("Connect"));
        viewer.kill();
    }

    void ownPasswordIsHiddenUntilRevealed() {
        QCOMPARE(text("session-password"), QStringLiteral("•••• •••• ••••"));
        click(item("toggle-own-password"));
        QTRY_COMPARE(text("session-password"), m_app.container().sessionPasswordProvider().value());
        const QString before = m_app.container().sessionPasswordProvider().value();
        click(item("regenerate-password"));
        QTRY_VERIFY(text("session-password") != before);
        QCOMPARE(text("session-password"), m_app.container().sessionPasswordProvider().value());
        click(item("toggle-own-password"));
        QTRY_COMPARE(text("session-password"), QStringLiteral("•••• •••• ••••"));
    }

    void remoteIdIsGroupedWhileTyping() {
        clearField("remote-id");
        typeInto("remote-id", QStringLiteral("12a3-4567890123"));
        QCOMPARE(text("remote-id"), QStringLiteral("123 456 789"));
        QCOMPARE(find("remote-id")->property("cursorPosition").toInt(), 11);
        clearField("remote-id");
    }

    void ownIdIsRefusedUnderTheField() {
        clearField("remote-id");
        typeInto("remote-id", signaling().deviceId());
        typeInto("connection-password", QStringLiteral("secret"));
        click(item("connect-button"));
        QTRY_COMPARE(find("remote-id")->parent()->property("errorText").toString(),
                     QStringLiteral("Use the ID of another device."));
        QCOMPARE(session().state().phase, SessionPhase::idle);
        clearField("remote-id");
        clearField("connection-password");
    }

    void passwordFieldRefusesThe129thCharacter() {
        clearField("connection-password");
        typeInto("connection-password", QString(129, u'p'));
        QCOMPARE(text("connection-password").size(), 128);
        clearField("connection-password");
    }

    void enterInThePasswordFieldConnectsAndAnOfflineIdFails() {
        typeInto("remote-id", QStringLiteral("987654321"));
        typeInto("connection-password", QStringLiteral("secret"));
        QTest::keyClick(m_window, Qt::Key_Return);
        // Whatever the outcome, the password is cleared.
        QTRY_COMPARE(text("connection-password"), QString());
        waitIdle();
        QTRY_VERIFY(shown("session-panel"));
        QVERIFY(session().state().isError);
        QCOMPARE(item("session-chip")->property("label").toString(), QStringLiteral("Device offline"));
        QCOMPARE(text("session-message"), session().message());
        QVERIFY(shown("connect-again"));
        QVERIFY(enabled("connect-again"));
    }

    void enterInTheRemoteIdFieldConnects() {
        clearField("remote-id");
        typeInto("connection-password", QStringLiteral("secret"));
        typeInto("remote-id", QStringLiteral("876543219"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE(text("connection-password"), QString());
        waitIdle();
        QCOMPARE(session().state().reconnectId.value_or(QString()), QStringLiteral("876543219"));
        clearField("remote-id");
        // The finished attempt is announced once, with the grouped ID (it has no alias).
        QObject* toast = find("toast");
        QVERIFY(toast);
        QTRY_COMPARE_WITH_TIMEOUT(toast->property("message").toString(),
                                  QStringLiteral("Session ended · 876 543 219 · 00:00 · Route unavailable"), 10000);
        QTRY_VERIFY(toast->property("visible").toBool());
    }

    void connectAgainAsksForAPasswordAndKeepsTheIdWhenCancelled() {
        clearField("remote-id");
        QVERIFY(shown("connect-again"));
        click(item("connect-again"));
        QTRY_VERIFY(find("password-dialog") && find("password-dialog")->property("opened").toBool());
        QCOMPARE(find("password-dialog")->property("heading").toString(), QStringLiteral("Connect to 876543219"));
        QTRY_VERIFY(item("remote-password")->hasActiveFocus());
        // Send request with an empty field explains instead of sending.
        click(item("password-send"));
        QTRY_COMPARE(item("remote-password")->parent()->property("errorText").toString(),
                     QStringLiteral("Enter the session password."));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!find("password-dialog") || !find("password-dialog")->property("visible").toBool());
        // The chosen ID waits in the Home form; nothing was sent.
        QTRY_COMPARE(text("remote-id"), QStringLiteral("876 543 219"));
        QCOMPARE(session().state().phase, SessionPhase::idle);

        find("toast")->setProperty("message", QString());
        click(item("connect-again"));
        QTRY_VERIFY(item("remote-password") && item("remote-password")->hasActiveFocus());
        typeKeys(QStringLiteral("secret"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(!find("password-dialog") || !find("password-dialog")->property("visible").toBool());
        waitIdle();
        QCOMPARE(session().state().reconnectId.value_or(QString()), QStringLiteral("876543219"));
        QTRY_COMPARE(find("toast")->property("message").toString(),
                     QStringLiteral("Session ended · 876 543 219 · 00:00 · Route unavailable"));
        clearField("remote-id");
    }

    void railIsCompactBelowAThousandWide() {
        const QSize before = m_window->size();
        m_window->resize(999, before.height());
        QTRY_COMPARE(item("navigation-rail")->width(), 76.0);
        m_window->resize(1000, before.height());
        QTRY_COMPARE(item("navigation-rail")->width(), 208.0);
        m_window->resize(before);
        QTRY_COMPARE(m_window->size(), before);
    }

    void copyIdPutsTheDigitsOnTheClipboard() {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        click(item("copy-device-id"));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), signaling().deviceId());
        QObject* toast = find("toast");
        QVERIFY(toast);
        QTRY_COMPARE(toast->property("message").toString(), QStringLiteral("Device ID copied."));
    }

    void ctrlKFromAnotherPageFocusesTheRemoteIdField() {
        click(item("rail-about"));
        QTRY_VERIFY(shown("about-screen"));
        QTest::keyClick(m_window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(shown("home-screen"));
        QTRY_VERIFY(item("remote-id") && item("remote-id")->hasActiveFocus());
        // Once a focus request was made, every later Home focuses the field.
        click(item("rail-recent"));
        QTRY_VERIFY(!item("home-screen"));
        click(item("rail-home"));
        QTRY_VERIFY(item("remote-id") && item("remote-id")->hasActiveFocus());
    }

    void confirmActionClosedWithEscapeAnswersFalse() {
        const QJSValue result = callAction(QStringLiteral(
            "(function (actions, page) { var out = { done: false };"
            " actions.confirmAction(page, 'Clear history', 'Remove all?', 'Clear history',"
            " function (r) { out.done = true; out.value = r }); return out })"));
        QTRY_VERIFY(find("confirm-dialog") && find("confirm-dialog")->property("opened").toBool());
        QTRY_VERIFY(item("confirm-cancel")->hasActiveFocus());
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(result.property("done").toBool());
        QCOMPARE(result.property("value").toBool(), false);
    }

    void promptAliasAcceptsExactlyEightyCharacters() {
        const QJSValue result = callAction(QStringLiteral(
            "(function (actions, page) { var out = { done: false };"
            " actions.promptAlias(page, '', function (r) { out.done = true; out.value = r }); return out })"));
        QTRY_VERIFY(item("alias-field") && item("alias-field")->hasActiveFocus());
        const QString eighty = QStringLiteral("  ") + QString(76, u'a') + QStringLiteral("  ");
        typeKeys(eighty + QStringLiteral("b"));
        QCOMPARE(text("alias-field").size(), 80);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(result.property("done").toBool());
        QCOMPARE(result.property("value").toString(), QString(76, u'a'));
    }

    void saveActionReportsOnlyToAPageStillShown() {
        QObject* toast = find("toast");
        QVERIFY(toast);
        // A failed storage action shows the fixed notice.
        callAction(QStringLiteral(
            "(function (actions, page) { actions.saveAction(page, function (finish) { finish(false) }, 'Saved.') })"));
        QTRY_COMPARE(toast->property("message").toString(),
                     QStringLiteral("The change could not be saved. Check local storage and try again."));
        callAction(QStringLiteral(
            "(function (actions, page) { actions.saveAction(page, function (finish) { finish(true) }, 'Saved.') })"));
        QTRY_COMPARE(toast->property("message").toString(), QStringLiteral("Saved."));
        // The page leaves before the action completes: no notice.
        const QJSValue pending = callAction(QStringLiteral(
            "(function (actions, page) { var out = {};"
            " actions.saveAction(page, function (finish) { out.finish = finish }, 'Too late.'); return out })"));
        click(item("rail-about"));
        QTRY_VERIFY(!item("home-screen"));
        QJSValue(pending.property("finish")).call({QJSValue(true)});
        QTest::qWait(0);
        QCOMPARE(toast->property("message").toString(), QStringLiteral("Saved."));
        click(item("rail-home"));
        QTRY_VERIFY(shown("home-screen"));
    }

    void controlsCarryTheirLabelsAsAccessibleNames_data() {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("name");
        QTest::newRow("icon button uses its tooltip") << "share-device-id-button" << "Share device ID";
        QTest::newRow("text button") << "copy-device-id" << "Copy ID";
        QTest::newRow("field label") << "remote-id" << "Remote device ID";
        QTest::newRow("password field label") << "connection-password" << "Session password";
        QTest::newRow("status dot") << "signaling-dot" << "Online";
        QTest::newRow("chip") << "connection-indicator" << "Online";
        QTest::newRow("title bar close") << "close-button" << "Close";
        QTest::newRow("rail quit") << "quit-button" << "Quit Corvana";
        QTest::newRow("rail destination") << "rail-addressBook" << "Address Book";
        QTest::newRow("own ID text") << "device-id" << "";
    }
    void controlsCarryTheirLabelsAsAccessibleNames() {
        QFETCH(QString, objectName);
        QFETCH(QString, name);
        QTRY_VERIFY(signaling().state().status() == SignalingStatus::connected);
        QObject* target = find(objectName);
        QVERIFY(target);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(target);
        QVERIFY(accessible);
        const QString expected = name.isEmpty() ? text(objectName) : name;
        QCOMPARE(accessible->text(QAccessible::Name), expected);
    }

    void themeAndLogLevelFollowThePreferences() {
        UiPreferencesController& prefs = m_app.container().uiPreferencesProvider();
        QTRY_VERIFY(prefs.state().value().has_value());
        const auto toDarkInfo = [](const UiPreferences& p) {
            return p.copyWith(ThemeMode::dark, std::nullopt, std::nullopt, QStringLiteral("info"));
        };
        runTask(prefs.editPreferences(toDarkInfo));
        QVERIFY(m_app.entries().theme().dark());
        QVERIFY(m_app.entries().theme().animating());
        QTRY_VERIFY(!m_app.entries().theme().animating());
        QCOMPARE(m_app.entries().theme().currentColors(), ColorScheme::dark());
        // At level info, page changes reach the UI event log by name.
        click(item("rail-settings"));
        QTRY_VERIFY(m_app.container().uiEventLogProvider().events().contains(QStringLiteral("page.settings")));
        click(item("rail-home"));
        QTRY_VERIFY(m_app.container().uiEventLogProvider().events().contains(QStringLiteral("page.home")));
        const auto toLight = [](const UiPreferences& p) { return p.copyWith(ThemeMode::light); };
        runTask(prefs.editPreferences(toLight));
        QTRY_VERIFY(!m_app.entries().theme().dark() && !m_app.entries().theme().animating());
    }

    void aboutListsTheBundledLicencesAndCopiesDiagnostics() {
        click(item("rail-about"));
        QTRY_VERIFY(shown("about-screen"));
        QTRY_VERIFY(text("version-line").startsWith(QStringLiteral("Version ")));
        click(item("open-licenses"));
        QTRY_VERIFY(find("licence-page") && find("licence-page")->property("opened").toBool());
        const QVariantList licences = find("licence-list")->property("model").toList();
        QStringList names;
        for (const QVariant& entry : licences) {
            const QVariantMap map = entry.toMap();
            names << map.value("packages").toString();
            QVERIFY2(map.value("text").toString().size() > 200, qPrintable(map.value("packages").toString()));
        }
        QVERIFY(names.contains(QStringLiteral("Inter")));
        QVERIFY(names.contains(QStringLiteral("Material Design Icons")));
        click(item("licence-close"));
        QTRY_VERIFY(!find("licence-page")->property("visible").toBool());

        click(item("copy-diagnostics"));
        QTRY_VERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Corvana ")));
        const QString report = QGuiApplication::clipboard()->text();
        QVERIFY(report.contains(QStringLiteral("Signaling: connected\n")));
        // No device ID in the report.
        QVERIFY(!report.contains(signaling().deviceId()));
        QTRY_COMPARE(find("toast")->property("message").toString(),
                     QStringLiteral("Diagnostics copied. Passwords, device IDs and TURN credentials are excluded."));
        click(item("rail-home"));
        QTRY_VERIFY(shown("home-screen"));
    }

    void sessionTimerFollowsItsClock() {
        QQmlComponent component(&m_app.engine());
        component.setData("import QtQuick\nimport Corvana\nSessionTimer { property int seconds: 3599;"
                          " elapsedSeconds: function () { return seconds } }",
                          QUrl(QStringLiteral("qrc:/Corvana/timer-test.qml")));
        std::unique_ptr<QObject> timer(component.create());
        QVERIFY2(timer, qPrintable(component.errorString()));
        QCOMPARE(timer->property("text").toString(), QStringLiteral("59:59"));
        // The text follows the caller's clock on the next one-second tick.
        timer->setProperty("seconds", 3600);
        QTRY_COMPARE_WITH_TIMEOUT(timer->property("text").toString(), QStringLiteral("01:00:00"), 3000);
    }

    // A peer's reason or a server's message may hold markup: it is shown as the characters sent.
    void textShowsMarkupAsCharacters() {
        const auto widthOf = [this](const QString& text) {
            QQmlComponent component(&m_app.engine());
            component.setData("import QtQuick\nimport Corvana\nAppText { wrapMode: Text.NoWrap }",
                              QUrl(QStringLiteral("qrc:/Corvana/text-test.qml")));
            std::unique_ptr<QObject> label(component.create());
            if (!label) return -1.0;
            label->setProperty("text", text);
            return label->property("contentWidth").toReal();
        };
        const qreal plain = widthOf(QStringLiteral("x"));
        QVERIFY(plain > 0);
        QVERIFY(widthOf(QStringLiteral("<b>x</b>")) > 5 * plain);
        QVERIFY(widthOf(QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\">")) > 5 * plain);
    }

    void screenshotsInBothThemes_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshotsInBothThemes() {
        QFETCH(bool, dark);
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        setTheme(dark ? ThemeController::Mode::Dark : ThemeController::Mode::Light);
        const ThemeData theme = AppTheme::build(dark ? Brightness::dark : Brightness::light);
        click(item("rail-home"));
        QTRY_VERIFY(shown("home-screen"));
        QTRY_VERIFY(signaling().state().status() == SignalingStatus::connected);

        QImage home;
        QTRY_VERIFY((home = grab(), near(pixelOf(home, item("title-bar"), {2, 2}), theme.colors.surfaceContainerLow)));
        QVERIFY(home.save(screenshotDir() + QStringLiteral("/home-%1.png").arg(suffix)));
        QQuickItem* card = item("own-device-card");
        QQuickItem* rail = item("navigation-rail");
        QQuickItem* dot = item("signaling-dot");
        QVERIFY(near(pixelOf(home, item("home-screen"), {8, 8}), theme.colors.surface));
        QVERIFY(near(pixelOf(home, card, {card->width() - 10, card->height() / 2}), theme.colors.surfaceContainerLowest));
        QVERIFY(near(pixelOf(home, rail, {8, rail->height() / 2}), theme.colors.surfaceContainerLow));
        QVERIFY(near(pixelOf(home, dot, {4, 4}), AppPalette::of(theme.palette).success));

        click(item("share-device-id-button"));
        QTRY_VERIFY(find("share-dialog") && find("share-dialog")->property("opened").toBool());
        QTRY_VERIFY(item("share-qr") && item("share-qr")->property("status").toInt() == 1);
        const QString sharePath = screenshotDir() + QStringLiteral("/share-%1.png").arg(suffix);
        QTRY_VERIFY(grab().save(sharePath));
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), sharePath});
        QVERIFY(zbar.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), signaling().deviceId());
        click(item("share-close"));
        QTRY_VERIFY(!find("share-dialog")->property("visible").toBool());

        click(item("rail-about"));
        QTRY_VERIFY(shown("about-screen"));
        QTRY_VERIFY(text("version-line").startsWith(QStringLiteral("Version ")));
        const QImage about = grab();
        QVERIFY(about.save(screenshotDir() + QStringLiteral("/about-%1.png").arg(suffix)));
        QVERIFY(near(pixelOf(about, item("about-screen"), {8, 8}), theme.colors.surface));
        click(item("rail-home"));
        QTRY_VERIFY(shown("home-screen"));
    }

    // Last: it takes the server away.
    void reconnectingOverlayCoversTheWindowUntilCancelled() {
        QVERIFY(session().state().reconnectId.has_value());
        m_server.kill();
        QTRY_VERIFY_WITH_TIMEOUT(shown("reconnecting-overlay"), 20000);
        for (const bool dark : {false, true}) {
            setTheme(dark ? ThemeController::Mode::Dark : ThemeController::Mode::Light);
            const QImage shot = grab();
            QVERIFY(shot.save(screenshotDir() + QStringLiteral("/reconnecting-%1.png").arg(dark ? "dark" : "light")));
            // The page background under the scrim at 50 %.
            const ThemeData theme = AppTheme::build(dark ? Brightness::dark : Brightness::light);
            const QColor under = shot.pixelColor(item("home-screen")->mapToScene(QPointF(8, 8)).toPoint());
            QVERIFY2(near(under, lerpColor(theme.colors.surface, theme.colors.scrim, 0.5)),
                     qPrintable(under.name()));
        }
        // The overlay takes the pointer: a click on the rail behind it changes nothing.
        click(item("rail-about"));
        QVERIFY(shown("home-screen"));
        click(item("reconnecting-cancel"));
        QTRY_VERIFY(!shown("reconnecting-overlay"));
        QTRY_COMPARE(signaling().state().status(), SignalingStatus::disconnected);
    }
};

int main(int argc, char** argv) {
    // A private X server: real key and mouse events, and the real X clipboard.
    XvfbScreen screen(QSize(1600, 1000));
    qputenv("DISPLAY", screen.displayName().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    TstHomeWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_home_window.moc"
