// Quitting the program through the desktop service, wired by the real container, during a
// connected session with a corvana-peer host on the real signaling server: the host hears the
// viewer's own end first (not the server's notice that it went offline), then the viewer leaves
// the server, and the session's history entry is in the data file when the program ends. The
// tray follows the connection all along without any screen.
#include "desktop_session.h"
#include "models/server_key.h"
#include "peer_process.h"
#include "platform/desktop/qt/desktop_platform_factory.h"
#include "providers/app_container.h"
#include "services/desktop/desktop_service.h"
#include "services/records/history_repository.h"
#include "services/records/local_database.h"
#include "services/session/session_controller.h"
#include "services/session/session_service.h"
#include "signal_server_launcher.h"
#include "task_runner.h"
#include "temp_profile.h"

#include <QApplication>
#include <QFile>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace corvana;
using namespace corvana::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const QString localStun = QStringLiteral("stun:127.0.0.1:9");

bool isEvent(const json& e, const char* name) { return e.value("event", std::string()) == name; }

QStringList historyOf(const QString& profile, const QString& serverUrl) {
    QStringList out;
    auto db = LocalDatabase::openNow(profile);
    HistoryRepository history(*db);
    for (const auto& e : history.list(serverKeyFor(serverUrl)))
        out << enumName(e.outcome()) + u'/' + enumName(e.direction()) + u'/' + e.peerId();
    return out;
}

} // namespace

class TestDesktopQuit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quittingDuringASessionEndsItThenLeavesThenWritesHistory() {
        SignalServerLauncher server;
        QVERIFY(server.start());
        QTemporaryDir dir;
        const QString passwordFile = dir.filePath(QStringLiteral("host-password"));
        PeerProcess host;
        QVERIFY(host.start({QStringLiteral("--server"), server.url(), QStringLiteral("--stun"), localStun,
                            QStringLiteral("--profile"), dir.filePath(QStringLiteral("host")), QStringLiteral("host"),
                            QStringLiteral("--approve"), QStringLiteral("view"), QStringLiteral("--password-file"),
                            passwordFile}));
        const json registered = host.waitFor([](const json& e) {
            return isEvent(e, "signaling") && e.value("status", std::string()) == "connected";
        });
        QVERIFY2(!registered.is_null(), qPrintable(host.errorOutput()));
        const QString hostId = QString::fromStdString(registered.value("deviceId", std::string()));
        QFile password(passwordFile);
        QVERIFY(password.open(QIODevice::ReadOnly));
        const QString hostPassword = QString::fromUtf8(password.readAll()).trimmed();

        // The program: the product's own container with this desktop's window and tray.
        TempProfile profile;
        QQuickWindow window;
        PlatformServices platform = profile.platformServices();
        platform.desktop = [&window] { return createDesktopPlatform([&window] { return &window; }); };
        AppContainer container(platform, ContainerOptions{server.url(), localStun});
        container.startServices();
        DesktopService& desktop = container.desktopServiceProvider();
        runTask(desktop.initialize());
        QVERIFY(desktop.lastError().isEmpty());
        auto tooltip = [&] { return desktop.appliedTrayState(); };
        QVERIFY(waitUntil([&] { return tooltip() == TrayState::idle; }, 20s));

        QVERIFY(container.sessionServiceProvider().requestConnection(hostId, hostPassword));
        QVERIFY(waitUntil([&] { return tooltip() == TrayState::connecting; }, 20s));
        QVERIFY2(waitUntil([&] { return container.sessionStateProvider().state().phase == SessionPhase::connected; },
                           60s),
                 qPrintable(container.sessionStateProvider().message()));
        QVERIFY(waitUntil([&] { return tooltip() == TrayState::active; }, 10s));

        bool finished = false;
        QObject::connect(&desktop, &DesktopService::finished, &window, [&] { finished = true; });
        runTask(desktop.quit(), 10s);
        QVERIFY(finished);
        QVERIFY2(desktop.lastError().isEmpty(), qPrintable(desktop.lastError()));
        QVERIFY(!window.isVisible());
        container.dispose();

        // The host heard the viewer's own end, so it came before the viewer left the server.
        const json ended = host.waitFor([](const json& e) {
            return isEvent(e, "session") && e.value("phase", std::string()) == "idle" &&
                   !e.value("message", std::string()).empty();
        });
        QVERIFY(!ended.is_null());
        QCOMPARE(QString::fromStdString(ended.value("message", std::string())),
                 QStringLiteral("The other device disconnected."));
        // The entry was written before the program ended.
        QCOMPARE(historyOf(profile.path(), server.url()), QStringList{QStringLiteral("completed/outgoing/") + hostId});
        host.terminate();
    }
};

int main(int argc, char** argv) {
    DesktopSession session(DesktopSession::Tray::present);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestDesktopQuit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_quit.moc"
