// Two real service stacks in two corvana-peer processes, the real signaling server, real
// GStreamer WebRTC and a private Xvfb for the host's screen and input.
#include "models/server_key.h"
#include "peer_process.h"
#include "services/records/history_repository.h"
#include "services/records/local_database.h"
#include "signal_server_launcher.h"
#include "xvfb_screen.h"

#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>

using namespace corvana::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Nothing answers there: ICE stays on this machine.
const QString kLocalStun = QStringLiteral("stun:127.0.0.1:9");

bool isEvent(const json& e, const char* name) { return e.value("event", std::string()) == name; }

// The returned predicate keeps the phase pointer, not a copy of the text, so pass a string literal
// or something else that outlives the wait.
std::function<bool(const json&)> sessionPhase(const char* phase) {
    return [phase](const json& e) { return isEvent(e, "session") && e.value("phase", std::string()) == phase; };
}

// Opens a fresh connection to whatever DISPLAY names, so initTestCase must have pointed that at
// the Xvfb screen first. Without a display it returns (0, 0), which cannot pass for the scripted
// position.
QPoint xPointer() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
    XCloseDisplay(display);
    return {x, y};
}

// "outcome/direction/peer" of every history entry in a stopped peer's profile, newest first.
QStringList historyOf(const QString& profile, const QString& serverUrl) {
    QStringList out;
    auto db = corvana::LocalDatabase::openNow(profile);
    corvana::HistoryRepository history(*db);
    for (const auto& e : history.list(corvana::serverKeyFor(serverUrl)))
        out << corvana::enumName(e.outcome()) + u'/' + corvana::enumName(e.direction()) + u'/' + e.peerId();
    return out;
}

// Gives a null value when no such event exists, and calling value() on that throws, so use it
// after a wait has already seen one.
json lastOf(const std::vector<json>& events, const char* name) {
    json last;
    for (const json& e : events)
        if (isEvent(e, name)) last = e;
    return last;
}

} // namespace

// The two tests share one server, screen and temporary directory, and both start their host on the
// "host" profile. Qt Test runs slots in declaration order, and fullSessionWithControl expects
// exactly one entry in that profile's history, so it has to stay ahead of busyHostAndLockout.
class TestSessionEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // The size feeds the pointer check in fullSessionWithControl: 0.25 × 1279 = 319.75 and
        // 0.75 × 719 = 539.25 round to the expected (320, 539). Another screen size needs another
        // expected point.
        m_xvfb = std::make_unique<XvfbScreen>(QSize(1280, 720));
        m_display = std::make_unique<ScopedDisplayVariable>(m_xvfb->displayName());
        QVERIFY(m_server.start());
        // Just the path is made here; the host process, given it as --password-file, creates the
        // file, and the viewers read the password from it.
        m_passwordFile = m_dir.filePath(QStringLiteral("host-password"));
    }

    // A host that approves with control; returns its device ID.
    QString startHost(PeerProcess& host, const QString& approve = QStringLiteral("control")) {
        host.start({QStringLiteral("--server"), m_server.url(), QStringLiteral("--stun"), kLocalStun, QStringLiteral("--profile"),
                    m_dir.filePath(QStringLiteral("host")), QStringLiteral("host"), QStringLiteral("--approve"),
                    approve, QStringLiteral("--password-file"), m_passwordFile});
        const json registered = host.waitFor([](const json& e) {
            return isEvent(e, "signaling") && e.value("status", std::string()) == "connected";
        });
        if (registered.is_null()) return {};
        return QString::fromStdString(registered.value("deviceId", std::string()));
    }

    // Qt Test runs just those slots that return void and take no arguments, so this and startHost
    // stay plain helpers. The name picks the profile directory: viewers given the same name add to
    // the same history.
    QStringList viewerArgs(const QString& hostId, const QString& name, const QString& passwordFile, int seconds) {
        return {QStringLiteral("--server"), m_server.url(), QStringLiteral("--stun"), kLocalStun, QStringLiteral("--profile"), m_dir.filePath(name),
                QStringLiteral("viewer"), QStringLiteral("--target"), hostId, QStringLiteral("--password-file"),
                passwordFile, QStringLiteral("--seconds"), QString::number(seconds)};
    }

    void fullSessionWithControl() {
        PeerProcess host;
        const QString hostId = startHost(host);
        QVERIFY2(!hostId.isEmpty(), qPrintable(host.errorOutput()));
        QVERIFY(QFile::exists(m_passwordFile));
        // Keeps just the two read bits and expects neither to be set: mode 0600 passes, 0640 fails
        // on ReadGroup.
        QCOMPARE(QFile(m_passwordFile).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());

        const QString script = m_dir.filePath(QStringLiteral("input.jsonl"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"event\":\"move\",\"x\":0.25,\"y\":0.75}\n");
        file.close();

        PeerProcess viewer;
        QStringList args = viewerArgs(hostId, QStringLiteral("viewer"), m_passwordFile, 5);
        args << QStringLiteral("--ping") << QStringLiteral("2") << QStringLiteral("--quality") << QStringLiteral("low")
             << QStringLiteral("--input-script") << script;
        QVERIFY(viewer.start(args));
        QVERIFY2(!viewer.waitFor(sessionPhase("connected"), 40s).is_null(), qPrintable(viewer.errorOutput()));
        // Kept because the final frames total is compared with this count after the viewer has
        // exited.
        const json frames = viewer.waitFor([](const json& e) { return isEvent(e, "frames") && e.value("count", 0) > 0; });
        QVERIFY2(!frames.is_null(), "no frames arrived");
        QVERIFY(frames.value("width", 0) > 0);
        QVERIFY(!viewer.waitFor([](const json& e) {
                          return isEvent(e, "session") &&
                                 e.value("message", std::string()).rfind("Pong received from", 0) == 0;
                      }).is_null());
        QVERIFY(!viewer.waitFor([](const json& e) { return isEvent(e, "control") && e.value("allowed", false); })
                     .is_null());
        // The scripted move reaches the host's X pointer: (0.25, 0.75) of 1280 × 720.
        QTRY_COMPARE_WITH_TIMEOUT(xPointer(), QPoint(320, 539), 10000);
        // The round trip time can be null in a stats event, so the wait passes over those until a
        // measured value arrives.
        QVERIFY(!viewer.waitFor([](const json& e) { return isEvent(e, "stats") && !e["roundTripTimeMs"].is_null(); })
                     .is_null());

        QCOMPARE(viewer.waitForExit(30s), 0);
        QVERIFY(viewer.sessionMessages().contains(QStringLiteral("Disconnected. No screen is being shared.")));
        // The message is matched along with the phase, so an idle event with another cause does
        // not satisfy the wait.
        QVERIFY(!host.waitFor([](const json& e) {
                        return isEvent(e, "session") && e.value("phase", std::string()) == "idle" &&
                               e.value("message", std::string()) == "The other device disconnected.";
                    }).is_null());
        // The last frames event still carries the session's total.
        QVERIFY(lastOf(viewer.events(), "frames").value("count", 0) >= frames.value("count", 0));

        // The host said that it shared, and that it stopped.
        QVERIFY(!host.waitFor([](const json& e) { return isEvent(e, "sharing") && e.value("active", false); })
                     .is_null());
        // The default is true here and false in the check above, so an event without "active"
        // satisfies neither.
        QVERIFY(!host.waitFor([](const json& e) { return isEvent(e, "sharing") && !e.value("active", true); })
                     .is_null());
        // historyOf is meant for the profile of a stopped peer, so the host has to end before its
        // data file is read.
        host.terminate();

        // Each side recorded the session in its own data file.
        QString viewerId;
        for (const json& e : viewer.events())
            if (isEvent(e, "signaling") && e["deviceId"].is_string()) viewerId = QString::fromStdString(e["deviceId"]);
        // Comparing whole lists also proves that there is a single entry. The same session is
        // incoming on the host and outgoing on the viewer, and each side names the other's device
        // ID.
        QCOMPARE(historyOf(m_dir.filePath(QStringLiteral("host")), m_server.url()),
                 QStringList{QStringLiteral("completed/incoming/") + viewerId});
        QCOMPARE(historyOf(m_dir.filePath(QStringLiteral("viewer")), m_server.url()),
                 QStringList{QStringLiteral("completed/outgoing/") + hostId});
    }

    void busyHostAndLockout() {
        PeerProcess host;
        const QString hostId = startHost(host, QStringLiteral("view"));
        QVERIFY(!hostId.isEmpty());
        PeerProcess first;
        // This session must outlast the second viewer and the five guesses below, hence 20
        // seconds: it has to be still running when the host is killed.
        QVERIFY(first.start(viewerArgs(hostId, QStringLiteral("first"), m_passwordFile, 20)));
        QVERIFY(!first.waitFor(sessionPhase("connected"), 40s).is_null());

        PeerProcess second;
        QVERIFY(second.start(viewerArgs(hostId, QStringLiteral("second"), m_passwordFile, 2)));
        QVERIFY(second.waitForExit(30s) != 0);
        QVERIFY(second.sessionMessages().contains(QStringLiteral("That device is busy with another connection.")));

        // Wrong passwords count even while the host is busy.
        const QString wrong = m_dir.filePath(QStringLiteral("wrong-password"));
        QFile file(wrong);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("notthepassword");
        file.close();
        QString last;
        for (int i = 0; i < 5; ++i) {
            PeerProcess guesser;
            QVERIFY(guesser.start(viewerArgs(hostId, QStringLiteral("guesser"), wrong, 2)));
            QVERIFY(guesser.waitForExit(30s) != 0);
            last = guesser.sessionMessages().last();
        }
        QCOMPARE(last, QStringLiteral("The host is locked after five incorrect passwords. Try again in five minutes."));
        const QStringList guesses = historyOf(m_dir.filePath(QStringLiteral("guesser")), m_server.url());
        QCOMPARE(guesses.size(), 5);
        // The guesser profile is reused, so five processes leave five entries in one history. Four
        // end as wrongPassword; the fifth, which meets the lock, is recorded with a different
        // outcome.
        QCOMPARE(guesses.filter(QStringLiteral("wrongPassword/outgoing/") + hostId).size(), 4);

        // The host process dies mid-session: the viewer learns the host went offline.
        host.kill();
        // Losing the host makes the viewer exit with a nonzero code, unlike the ordinary
        // disconnect in fullSessionWithControl, which gives 0.
        QVERIFY(first.waitForExit(30s) != 0);
        QVERIFY(first.sessionMessages().contains(QStringLiteral("The other device went offline.")));
    }

private:
    std::unique_ptr<XvfbScreen> m_xvfb;
    std::unique_ptr<ScopedDisplayVariable> m_display;
    SignalServerLauncher m_server;
    QTemporaryDir m_dir;
    QString m_passwordFile;
};

// The guiless main creates a QCoreApplication, so the test process itself needs no display before
// initTestCase has started Xvfb.
QTEST_GUILESS_MAIN(TestSessionEndToEnd)
#include "tst_session_end_to_end.moc"
