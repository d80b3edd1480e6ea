/*
 * Drives SessionService through whole sessions, as host and as viewer, against fake signaling,
 * transport and input injection. Rig holds the service with its fakes: a test delivers messages or
 * sets a status, then checks the published state and the messages the service sent. Signaling
 * messages cover request, approval and the end of a session; once the transport is connected, data
 * channel messages cover pings, quality and remote control. Much of the work finishes on the event
 * loop, so tests run tasks to their end or wait for a state before checking it.
 */
#include "services/session/session_service.h"
#include "session_fakes.h"
#include "task_runner.h"

// QCOMPARE on JSON values weighs every qCompare overload, the qfloat16 one included: that needs
// the complete type, which <QTest> alone only declares.
#include <QFloat16>
#include <QTest>

using namespace corvana;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::runTask;
using testing::waitUntil;

namespace {

const QString kHostId = QStringLiteral("222222222");
const QString kViewerId = QStringLiteral("333333333");
const QString kSession = QStringLiteral("0123456789abcdef0123456789abcdef");

// The fakes are declared before the service, so the service is destroyed first, while they still
// exist. The callbacks capture this, so a Rig must stay where it was built.
struct Rig {
    testing::FakeSignaling signaling;
    testing::FakeTransport transport;
    // Shared with the service, so a test can read the recorded calls while the service is using
    // the injector.
    std::shared_ptr<testing::RecordingInjector> injector = std::make_shared<testing::RecordingInjector>();
    QString password = QStringLiteral("Abcdefgh2345");
    int regenerations = 0;
    int sharingBegins = 0;
    int sharingEnds = 0;
    bool failIndicator = false;
    std::unique_ptr<SessionService> service;

    explicit Rig(bool withIndicator = true) {
        SessionService::Callbacks callbacks;
        // The service gets a function, not a text, so a password changed by the Rig applies from
        // the next read on.
        callbacks.readPassword = [this] { return password; };
        callbacks.regeneratePassword = [this] {
            ++regenerations;
            password = QStringLiteral("Newpassword23");
        };
        // Without an indicator this callback stays empty, which is a case of its own in
        // indicatorFailure.
        if (withIndicator) {
            // A coroutine lambda reads its captures through the closure object, so that object
            // must live until the task has ended.
            callbacks.beginHostSharing = [this]() -> QCoro::Task<> {
                ++sharingBegins;
                if (failIndicator) throw std::runtime_error("no tray");
                co_return;
            };
        }
        callbacks.endHostSharing = [this]() -> QCoro::Task<> {
            ++sharingEnds;
            co_return;
        };
        // The guard runs on the system clock, so a lockout of 300 seconds does not run out during
        // a test.
        service = std::make_unique<SessionService>(signaling, transport, injector, nullptr, callbacks,
                                                   std::make_unique<PasswordGuard>());
    }

    const SessionState& state() const { return service->state(); }

    // Runs the event loop for 5 ms so that queued work can finish. It suits checks that nothing
    // happened, where there is no state to wait for.
    void settle() { QTest::qWait(5); }

    json request(const QString& from, const QString& session, const QString& pass) const {
        // 111111111 is this device's own ID, as the "own id" row of requestValidation_data shows.
        return {{"type", "connect_request"}, {"fromId", from.toStdString()}, {"sessionId", session.toStdString()},
                {"targetId", "111111111"}, {"password", pass.toStdString()}};
    }
    void deliverRequest(const QString& pass, const QString& from = kViewerId, const QString& session = kSession) {
        signaling.deliver(request(from, session, pass));
        settle();
    }
    // Adds the sender and the current session ID. Call it only after a session has begun, since
    // without one the session ID is an empty text that fits no session.
    json fromPeer(json message, const QString& peer) const {
        message["fromId"] = peer.toStdString();
        message["sessionId"] = state().sessionId.value_or(QString()).toStdString();
        return message;
    }

    // Host: request admitted, accepted on the only monitor, transport connected.
    void hostConnected() {
        deliverRequest(password);
        QCOMPARE(state().phase, SessionPhase::awaitingApproval);
        // With one monitor the chooser is not called. If it were, its empty answer would cancel
        // the session and the check for connected would fail.
        runTask(service->accept([](std::vector<ScreenSource>) -> QCoro::Task<std::optional<ScreenSource>> {
            co_return std::nullopt;
        }));
        // The fake transport connects only when told to, so the test decides the moment.
        transport.setStatus(WebRtcStatus::connected);
        QCOMPARE(state().phase, SessionPhase::connected);
        settle();
    }

    // Viewer: request sent, accepted by the host, transport connected.
    void viewerConnected() {
        // Some tests connect twice with one Rig, so the wait looks for one more start than before
        // and not for a fixed count.
        const int startsBefore = transport.starts;
        QVERIFY(service->requestConnection(kHostId, QStringLiteral("Abcdefgh2345")));
        // requestConnection must come first, because fromPeer copies the session ID it created.
        signaling.deliver(fromPeer({{"type", "accept"}}, kHostId));
        QVERIFY(waitUntil(
            [&] { return state().phase == SessionPhase::negotiating && transport.starts == startsBefore + 1; }));
        transport.setStatus(WebRtcStatus::connected);
        QCOMPARE(state().phase, SessionPhase::connected);
        settle();
    }

    // Host grants control and returns the token it announced.
    QString grantControl() {
        runTask(service->setAllowControl(true));
        // Empty when control was not granted, so the caller's checks fail without reading a
        // missing value.
        return service->inputToken().value_or(QString());
    }
};

} // namespace

class TestSessionService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestValidation_data() {
        QTest::addColumn<int>("status"); // 0 connected, 1 reconnecting
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("offline") << 1 << kHostId << "pw" << "Wait for the signaling server to come online.";
        QTest::newRow("bad id") << 0 << "12345" << "pw" << "Enter the nine-digit ID of another device.";
        // Has the right form, nine digits, but names this device itself, so it gets the same
        // message as a malformed ID.
        QTest::newRow("own id") << 0 << "111111111" << "pw" << "Enter the nine-digit ID of another device.";
        QTest::newRow("empty password") << 0 << kHostId << "" << "Enter the other device’s session password.";
        // 129 characters is one more than PasswordGuard::matches accepts, so such a request could
        // not succeed on the host.
        QTest::newRow("long password") << 0 << kHostId << QString(129, u'x')
                                       << "Enter the other device’s session password.";
    }
    void requestValidation() {
        QFETCH(int, status);
        QFETCH(QString, target);
        QFETCH(QString, password);
        QFETCH(QString, message);
        Rig rig;
        // The fake signaling starts out connected, so only the offline row has to change it.
        if (status) rig.signaling.currentStatus = SignalingStatus::reconnecting;
        QVERIFY(!rig.service->requestConnection(target, password));
        QCOMPARE(rig.state().phase, SessionPhase::idle);
        QCOMPARE(rig.state().message, message);
        QVERIFY(rig.state().isError);
        // A refused request must not reach the server. The phase also stays idle, so the user can
        // try again at once.
        QVERIFY(rig.signaling.sent.empty());
    }

    void requestSendsAndTimesOut() {
        Rig rig;
        // The first value limits how long a request waits for an answer; the long ones stay out of
        // the way.
        rig.service->setTiming({50ms, 45s, 45s, 30s, 5s});
        QVERIFY(rig.service->requestConnection(kHostId, QStringLiteral("pw")));
        QCOMPARE(rig.state().phase, SessionPhase::requesting);
        QCOMPARE(rig.state().message, QStringLiteral("Waiting for device 222222222 to approve your request…"));
        const json& sent = rig.signaling.sent.at(0);
        QCOMPARE(sent["type"], "connect_request");
        QCOMPARE(sent["targetId"], kHostId.toStdString());
        QCOMPARE(QString::fromStdString(sent["sessionId"]), *rig.state().sessionId);
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        QCOMPARE(rig.state().message, QStringLiteral("The device did not respond in time. Please try again."));
        // The target ID is kept after the time-out so that a reconnect can be offered.
        QCOMPARE(rig.state().reconnectId, kHostId);
        // The viewer also tells the host that it gave up, with the reason "timeout", so that the
        // host does not go on waiting for approval.
        QCOMPARE(rig.signaling.sentTypes(), (QStringList{"connect_request", "bye"}));
        QCOMPARE(rig.signaling.sent.back()["reason"], "timeout");
    }

    void requestNotSent() {
        Rig rig;
        rig.signaling.sendSucceeds = false;
        QVERIFY(!rig.service->requestConnection(kHostId, QStringLiteral("pw")));
        // The call has already returned false, but the return to idle may come later through the
        // event loop, so it is waited for.
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        QCOMPARE(rig.state().message, QStringLiteral("The request could not be sent. Check your server connection."));
    }

    void viewerIgnoresStrangersAndWrongDirection() {
        Rig rig;
        QVERIFY(rig.service->requestConnection(kHostId, QStringLiteral("pw")));
        // Right session but wrong sender. The message after it has the right sender but a foreign
        // session ID. Both must match, or anyone could end the request.
        json reject = rig.fromPeer({{"type", "reject"}, {"reason", "busy"}}, QStringLiteral("444444444"));
        rig.signaling.deliver(reject);
        json otherSession = rig.fromPeer({{"type", "bye"}, {"reason", "user_ended"}}, kHostId);
        otherSession["sessionId"] = "ffffffffffffffffffffffffffffffff";
        rig.signaling.deliver(otherSession);
        rig.settle();
        QCOMPARE(rig.state().phase, SessionPhase::requesting);

        rig.signaling.deliver(rig.fromPeer({{"type", "accept"}}, kHostId));
        QVERIFY(waitUntil([&] { return rig.transport.starts == 1; }));
        // A viewer receives answers and does not take offers, so of the three messages only the
        // answer and the candidate reach the transport.
        rig.signaling.deliver(rig.fromPeer({{"type", "offer"}, {"sdp", "v=0"}}, kHostId));
        rig.signaling.deliver(rig.fromPeer({{"type", "answer"}, {"sdp", "v=0"}}, kHostId));
        rig.signaling.deliver(rig.fromPeer({{"type", "candidate"}, {"candidate", nullptr}}, kHostId));
        rig.settle();
        QCOMPARE(rig.transport.signalsHandled.size(), size_t(2));
        QCOMPARE(rig.transport.signalsHandled[0]["type"], "answer");
        QVERIFY(rig.transport.lastStartViewer);
    }

    void viewerRejected() {
        Rig rig;
        QVERIFY(rig.service->requestConnection(kHostId, QStringLiteral("pw")));
        rig.signaling.deliver(rig.fromPeer({{"type", "reject"}, {"reason", "invalid_password"}}, kHostId));
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        QCOMPARE(rig.state().message,
                 QStringLiteral("The session password is incorrect. Check it with the host and try again."));
        QVERIFY(rig.state().isError);
        // The host has already ended the session with its reject, so a bye in return would be
        // pointless.
        QCOMPARE(rig.signaling.sentTypes(), QStringList{"connect_request"}); // no reply to a reject
    }

    void routingErrorEndsWithItsText() {
        Rig rig;
        QVERIFY(rig.service->requestConnection(kHostId, QStringLiteral("pw")));
        // A routing error comes from the server and not from the peer. It therefore has no fromId
        // and is matched by target and session ID.
        json error = {{"type", "error"}, {"code", "TARGET_OFFLINE"}, {"targetId", kHostId.toStdString()},
                      {"sessionId", rig.state().sessionId->toStdString()}, {"message", "Device is offline."}};
        rig.signaling.deliver(error);
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        QCOMPARE(rig.state().message, QStringLiteral("Device is offline."));
    }

    void malformedSessionIdGetsInvalidRequest() {
        Rig rig;
        rig.deliverRequest(rig.password, kViewerId, QStringLiteral("ABC"));
        QCOMPARE(rig.signaling.sent.size(), size_t(1));
        // The reply leaves out the session ID, because the one received was malformed and is not
        // sent back.
        const json& reply = rig.signaling.sent[0];
        QCOMPARE(reply["type"], "reject");
        QCOMPARE(reply["reason"], "invalid_request");
        QCOMPARE(reply["targetId"], kViewerId.toStdString());
        QVERIFY(!reply.contains("sessionId"));
        // With a malformed sender ID there is no one to address a reply to, so the request is
        // dropped.
        rig.signaling.deliver({{"type", "connect_request"}, {"fromId", "012"}, {"sessionId", kSession.toStdString()}});
        rig.settle();
        QCOMPARE(rig.signaling.sent.size(), size_t(1)); // bad fromId: no reply at all
    }

    void busyHostStillCountsWrongPasswords() {
        Rig rig;
        rig.deliverRequest(rig.password);
        QCOMPARE(rig.state().phase, SessionPhase::awaitingApproval);
        const QString other = QStringLiteral("555555555");
        const QString session2 = QStringLiteral("fedcba9876543210fedcba9876543210");
        rig.deliverRequest(rig.password, other, session2);
        QCOMPARE(rig.signaling.sent.back()["reason"], "busy");
        // The password is checked before the host reports busy; otherwise a busy host would allow
        // unlimited guessing. The right password got "busy", four wrong ones get
        // "invalid_password", and the fifth below locks for 300 seconds.
        for (int i = 0; i < 4; ++i) rig.deliverRequest(QStringLiteral("wrong"), other, session2);
        QCOMPARE(rig.signaling.sent.back()["reason"], "invalid_password");
        rig.deliverRequest(QStringLiteral("wrong"), other, session2);
        QCOMPARE(rig.signaling.sent.back()["reason"], "locked_out");
        QCOMPARE(rig.signaling.sent.back()["retryAfterSeconds"], 300);
        // The session in progress is untouched by the lockout.
        QCOMPARE(rig.state().phase, SessionPhase::awaitingApproval);
        QCOMPARE(rig.state().peerId, kViewerId);
    }

    void lockoutMessageOnlyWhenIdle() {
        Rig rig;
        rig.deliverRequest(QStringLiteral("wrong"));
        QCOMPARE(rig.state().message,
                 QStringLiteral("A connection request was rejected because its password was incorrect."));
        // With the one before the loop this makes five wrong passwords, so the lockout message
        // replaces the one about a single rejected request.
        for (int i = 0; i < 4; ++i) rig.deliverRequest(QStringLiteral("wrong"));
        QCOMPARE(rig.state().message,
                 QStringLiteral("Incoming connections are locked for five minutes after five incorrect passwords."));
        QVERIFY(rig.state().isError);
        // The right password does not lift the lock, and no session starts.
        rig.deliverRequest(rig.password); // right password, still locked
        QCOMPARE(rig.signaling.sent.back()["reason"], "locked_out");
        QCOMPARE(rig.state().phase, SessionPhase::idle);
    }

    void oneMonitorNeverAsksAndApprovedSessionRegeneratesPassword() {
        Rig rig;
        int asked = 0;
        rig.deliverRequest(rig.password);
        runTask(rig.service->accept([&](std::vector<ScreenSource>) -> QCoro::Task<std::optional<ScreenSource>> {
            ++asked;
            co_return std::nullopt;
        }));
        QCOMPARE(asked, 0);
        QCOMPARE(rig.state().phase, SessionPhase::negotiating);
        QVERIFY(rig.state().showSharingBanner);
        QVERIFY(rig.state().sharing);
        QCOMPARE(rig.state().controlSupported, true);
        // The injector is refreshed and then set up for screen 0, the same screen the transport is
        // started with below.
        QCOMPARE(rig.injector->calls, (QStringList{"refresh", "configure 0"}));
        QCOMPARE(rig.signaling.sentTypes(), QStringList{"accept"});
        QCOMPARE(rig.transport.lastScreen->id(), QStringLiteral("0"));
        // The viewer goes offline. The host is left without a reconnect ID, since only the
        // viewer's side can ask again.
        rig.signaling.deliver(rig.fromPeer({{"type", "bye"}, {"reason", "peer_disconnected"}}, kViewerId));
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        QCOMPARE(rig.state().message, QStringLiteral("The other device went offline."));
        QVERIFY(!rig.state().reconnectId.has_value());
        // An approved session uses up its password, so it is replaced once. Sharing that began
        // must also end exactly once.
        QCOMPARE(rig.regenerations, 1);
        QCOMPARE(rig.sharingEnds, 1);
    }

    void pickScreenChoosesAndCancelKeepsPassword() {
        Rig rig;
        // A second source is what makes accept call the chooser.
        rig.transport.sources.push_back(ScreenSource(QStringLiteral("1"), QStringLiteral("Screen 2")));
        rig.deliverRequest(rig.password);
        runTask(rig.service->accept([&](std::vector<ScreenSource> list) -> QCoro::Task<std::optional<ScreenSource>> {
            // A coroutine cannot contain the bare return inside QCOMPARE, so the check runs in a
            // nested plain lambda.
            [&] { QCOMPARE(list.size(), size_t(2)); }();
            co_return std::nullopt;
        }));
        // The empty choice counts as a cancel after approval: the viewer gets a reject with
        // "capture_cancelled", and the password is still replaced.
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        QCOMPARE(rig.state().message, QStringLiteral("Screen sharing was cancelled."));
        QCOMPARE(rig.signaling.sent.back()["type"], "reject");
        QCOMPARE(rig.signaling.sent.back()["reason"], "capture_cancelled");
        QCOMPARE(rig.regenerations, 1); // the user had approved
    }

    void rejectedOrExpiredKeepsPassword() {
        Rig rig;
        // The second value limits how long an incoming request waits for approval, here 40 ms.
        rig.service->setTiming({45s, 40ms, 45s, 30s, 5s});
        rig.deliverRequest(rig.password);
        runTask(rig.service->reject());
        QCOMPARE(rig.state().message, QStringLiteral("You rejected the incoming connection."));
        QCOMPARE(rig.signaling.sent.back()["reason"], "declined");
        rig.deliverRequest(rig.password, kViewerId, QStringLiteral("00000000000000000000000000000001"));
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        QCOMPARE(rig.state().message, QStringLiteral("The incoming request expired before it was approved."));
        QCOMPARE(rig.signaling.sent.back()["reason"], "timeout");
        // Neither request was approved, so the password stays as it was and the user can still
        // give it out.
        QCOMPARE(rig.regenerations, 0);
    }

    void passwordChangeWhileSelectingScreen() {
        Rig rig;
        rig.transport.sources.push_back(ScreenSource(QStringLiteral("1"), QStringLiteral("Screen 2")));
        rig.deliverRequest(rig.password);
        // Stays unresolved, which holds accept at the screen choice while the password changes.
        Completion<std::optional<ScreenSource>> choice;
        auto accepting = rig.service->accept([&](std::vector<ScreenSource>) -> QCoro::Task<std::optional<ScreenSource>> {
            co_return co_await choice;
        });
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::selectingScreen; }));
        // Tells the service that the user changed the password, unlike the regeneratePassword
        // callback, through which the service asks for a new one.
        rig.service->passwordRegenerated();
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        QCOMPARE(rig.state().message,
                 QStringLiteral("The pending request was cancelled because you changed the password."));
        QCOMPARE(rig.signaling.sent.back()["reason"], "password_changed");
        QCOMPARE(rig.regenerations, 1);
        // The accept task is still waiting although its session is gone. When it resumes it must
        // notice this; otherwise it would start the transport and share a screen for a cancelled
        // request.
        choice.resolve(rig.transport.sources[1]); // the late choice changes nothing
        runTask(std::move(accepting));
        QCOMPARE(rig.state().phase, SessionPhase::idle);
        QCOMPARE(rig.transport.starts, 0);
    }

    void indicatorFailure_data() {
        QTest::addColumn<bool>("installed");
        QTest::newRow("indicator fails") << true;
        QTest::newRow("no indicator installed") << false;
    }
    void indicatorFailure() {
        QFETCH(bool, installed);
        // With false the callback is missing, and failIndicator then has no effect. Both rows must
        // end the same way, because a screen is not shared without a visible indicator.
        Rig rig(installed);
        rig.failIndicator = true;
        rig.deliverRequest(rig.password);
        // The empty chooser is enough because the fake transport offers a single source.
        runTask(rig.service->accept({}));
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        QCOMPARE(rig.signaling.sent.back()["reason"], "indicator_failed");
        QCOMPARE(rig.transport.starts, 0);
        QCOMPARE(rig.state().message, QStringLiteral("The visible sharing indicator could not be prepared. Check "
                                                     "the tray and window setup, then try again."));
    }

    void releaseFailureThenSecondDisconnect() {
        Rig rig;
        rig.viewerConnected();
        // Makes only the first close fail. The phase must stay disconnecting, since reporting idle
        // would claim that sharing had stopped when it had not.
        rig.transport.closeFailures = 1;
        runTask(rig.service->disconnect());
        QCOMPARE(rig.state().phase, SessionPhase::disconnecting);
        QCOMPARE(rig.state().message,
                 QStringLiteral("Screen sharing could not be stopped. Retry Disconnect or quit Corvana."));
        QVERIFY(rig.state().isError);
        runTask(rig.service->disconnect());
        QCOMPARE(rig.state().phase, SessionPhase::idle);
        QCOMPARE(rig.state().message, QStringLiteral("Disconnected. No screen is being shared."));
        // The second disconnect repeats the whole ending, so there are two bye messages as well as
        // two closes.
        QCOMPARE(rig.signaling.sentTypes().count(QStringLiteral("bye")), 2);
        QCOMPARE(rig.transport.closes, 2);
    }

    void twoDisconnectsOneBye() {
        Rig rig;
        rig.viewerConnected();
        auto first = rig.service->disconnect();
        // Started while the first is still pending, so it must join the ending in progress and not
        // send its own bye.
        auto second = rig.service->disconnect();
        runTask(std::move(first));
        runTask(std::move(second));
        QCOMPARE(rig.signaling.sentTypes().count(QStringLiteral("bye")), 1);
        QCOMPARE(rig.state().reconnectId, kHostId);
    }

    void signalingLossEndsSession() {
        Rig rig;
        rig.viewerConnected();
        rig.signaling.setStatus(SignalingStatus::reconnecting);
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        QCOMPARE(rig.state().message, QStringLiteral("The server connection was lost. The session ended; reconnect "
                                                     "explicitly to try again."));
        // A bye travels over the signaling connection, which is the very thing that was lost.
        QVERIFY(!rig.signaling.sentTypes().contains(QStringLiteral("bye")));
    }

    void transportSignalsAreForwardedForTheCurrentSession() {
        Rig rig;
        rig.viewerConnected();
        const size_t before = rig.signaling.sent.size();
        // Carries a foreign session ID, as a late signal from an earlier session would, and must
        // not be sent on.
        rig.transport.emitSignal({{"type", "candidate"}, {"sessionId", "ffffffffffffffffffffffffffffffff"}});
        QCOMPARE(rig.signaling.sent.size(), before);
        rig.transport.emitSignal({{"type", "candidate"}, {"sessionId", rig.state().sessionId->toStdString()}});
        QCOMPARE(rig.signaling.sent.size(), before + 1);
        // The transport did not name a target; the service adds the peer's ID.
        QCOMPARE(rig.signaling.sent.back()["targetId"], kHostId.toStdString());
    }

    // ----- data channel -----

    void viewerAsksForQualityAndControlOnConnect() {
        Rig rig;
        rig.viewerConnected();
        // Both messages go out as soon as the transport connects, quality first. The quality
        // request stays pending until the host replies.
        QCOMPARE(rig.transport.sentTypes(), (QStringList{"quality", "control_status_request"}));
        QVERIFY(rig.state().qualityPending);
    }

    void pingPongAndCounterAcrossSessions() {
        Rig rig;
        rig.viewerConnected();
        const QString qualityId = QString::fromStdString(rig.transport.sentMessages()[0]["id"]);
        QCOMPARE(qualityId, QStringLiteral("quality-1"));
        runTask(rig.service->sendPing());
        // Quality requests and pings draw from one counter: the quality request took 1, so the
        // ping gets 2.
        QCOMPARE(rig.transport.sentMessages().back()["id"], "2");
        QCOMPARE(rig.state().message, QStringLiteral("Ping sent to 222222222."));
        // Only a pong for a ping still waiting counts. ID 99 was never sent, and the second pong
        // for ID 2 finds nothing left to answer.
        rig.transport.receive({{"type", "pong"}, {"id", "99"}});
        QCOMPARE(rig.state().pongsReceived, 0);
        rig.transport.receive({{"type", "pong"}, {"id", "2"}});
        rig.transport.receive({{"type", "pong"}, {"id", "2"}});
        QCOMPARE(rig.state().pongsReceived, 1);
        QCOMPARE(rig.state().message, QStringLiteral("Pong received from 222222222. The data channel works."));
        rig.transport.receive({{"type", "ping"}, {"id", "7"}});
        QCOMPARE(rig.state().pingsReceived, 1);
        QVERIFY(waitUntil([&] { return rig.transport.sentTypes().last() == u"pong"; }));
        // An ID of 65 characters is too long, so the ping is ignored and the count stays at 1.
        rig.transport.receive({{"type", "ping"}, {"id", QString(65, u'x').toStdString()}});
        QCOMPARE(rig.state().pingsReceived, 1);

        runTask(rig.service->disconnect());
        // Cleared so that the first entry belongs to the second session. Its ID is quality-3
        // because the counter runs on, which keeps a late reply from the old session from
        // matching.
        rig.transport.dataSent.clear();
        rig.viewerConnected();
        QCOMPARE(rig.transport.sentMessages()[0]["id"], "quality-3");
    }

    void pingLimit() {
        Rig rig;
        rig.viewerConnected();
        rig.transport.dataSent.clear();
        // No pong is delivered between the calls, so the limit is reached: 16 pings go out and the
        // last four calls send nothing.
        for (int i = 0; i < 20; ++i) runTask(rig.service->sendPing());
        QCOMPARE(rig.transport.sentTypes().count(QStringLiteral("ping")), 16);
    }

    void qualityRepliesAndLateOnes() {
        Rig rig;
        // The fifth value limits how long a quality request waits for its reply, here 40 ms.
        rig.service->setTiming({45s, 45s, 45s, 30s, 40ms});
        rig.viewerConnected();
        // The ID fits no request, so the first one stays pending.
        rig.transport.receive({{"type", "quality_applied"}, {"id", "quality-999"}, {"value", "high"}});
        QVERIFY(rig.state().qualityPending);
        rig.transport.receive({{"type", "quality_applied"}, {"id", "quality-1"}, {"value", "medium"}});
        QVERIFY(!rig.state().qualityPending);
        QCOMPARE(rig.state().message, QStringLiteral("Quality set to Medium."));

        runTask(rig.service->requestQuality(VideoQuality::high));
        QVERIFY(waitUntil([&] { return !rig.state().qualityPending; }));
        QCOMPARE(rig.state().message, QStringLiteral("The quality change was not confirmed. Please try again."));
        // The late reply after the time-out changes nothing.
        rig.transport.receive({{"type", "quality_applied"}, {"id", "quality-2"}, {"value", "high"}});
        QCOMPARE(rig.state().quality, VideoQuality::medium);

        // The failed request used up quality-2, so this one is quality-3. Its reply has the right
        // ID but an unknown value, which ends the request as a failure and leaves medium in place.
        runTask(rig.service->requestQuality(VideoQuality::low));
        rig.transport.receive({{"type", "quality_applied"}, {"id", "quality-3"}, {"value", "ultra"}});
        QCOMPARE(rig.state().message, QStringLiteral("The host could not apply that quality. Please try again."));
        QCOMPARE(rig.state().quality, VideoQuality::medium);
    }

    void hostAppliesQuality() {
        Rig rig;
        rig.hostConnected();
        rig.transport.receive({{"type", "quality"}, {"value", "high"}, {"id", "quality-5"}});
        QVERIFY(waitUntil([&] { return rig.transport.sentTypes().contains(QStringLiteral("quality_applied")); }));
        QCOMPARE(rig.state().quality, VideoQuality::high);
        // The host now fails to apply the change. It must answer with quality_error and keep
        // showing high, the quality still in effect.
        rig.transport.qualityFails = true;
        rig.transport.receive({{"type", "quality"}, {"value", "low"}, {"id", "quality-6"}});
        QVERIFY(waitUntil([&] { return rig.transport.sentTypes().contains(QStringLiteral("quality_error")); }));
        QCOMPARE(rig.state().quality, VideoQuality::high);
    }

    void controlGrantTokensAndStaleInput() {
        Rig rig;
        rig.hostConnected();
        const QString first = rig.grantControl();
        QCOMPARE(first.size(), 32);
        QVERIFY(rig.state().controlAllowed);
        QCOMPARE(rig.state().controlMessage, QStringLiteral("Remote control enabled."));
        const json status = rig.transport.sentMessages().back();
        QCOMPARE(status["type"], "control_status");
        QCOMPARE(QString::fromStdString(status["token"]), first);

        // Withdrawing control sends the viewer a null token, and the next grant makes a new one.
        runTask(rig.service->setAllowControl(false));
        QCOMPARE(rig.state().controlMessage, QStringLiteral("View only: the host disabled control."));
        QVERIFY(rig.transport.sentMessages().back()["token"].is_null());
        const QString second = rig.grantControl();
        QVERIFY(second != first);

        rig.injector->calls.clear();
        // Three inputs arrive: one with the withdrawn token, one valid, and one with the current
        // token but x out of range and y missing. Only the valid one is injected, so input left
        // over from an earlier grant has no effect.
        rig.transport.receive(RemoteInput::move(0.5, 0.5).toJson(first));
        rig.transport.receive(RemoteInput::move(0.25, 0.5).toJson(second));
        rig.transport.receive({{"type", "input"}, {"event", "move"}, {"token", second.toStdString()}, {"x", 7}});
        QVERIFY(waitUntil([&] { return rig.injector->calls.size() == 1; }));
        rig.settle();
        QCOMPARE(rig.injector->calls, QStringList{"inject move"});
    }

    void viewerMirrorsControlStatus_data() {
        // Accepted means that the viewer took over the status, seen by its control message
        // changing; tokenHeld says whether it may then send input.
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("tokenHeld");
        const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");
        QTest::newRow("granted") << QStringLiteral("{'type':'control_status','enabled':true,'supported':true,"
                                                   "'secureAttention':false,'reason':'Remote control enabled.','token':'%1'}").arg(token)
                                 << true << true;
        // Enabling control needs a well-formed token. Without one the whole status is dropped, not
        // just the token.
        QTest::newRow("malformed token") << "{'type':'control_status','enabled':true,'supported':true,'reason':'x','token':'ABC'}"
                                         << false << false;
        QTest::newRow("no token") << "{'type':'control_status','enabled':true,'supported':true,'reason':'x'}" << false << false;
        // The message is taken over but the token is not kept, because control is off.
        QTest::newRow("disabled with token") << QStringLiteral("{'type':'control_status','enabled':false,'supported':true,"
                                                               "'reason':'View only.','token':'%1'}").arg(token)
                                             << true << false;
        QTest::newRow("enabled not boolean") << "{'type':'control_status','enabled':1,'supported':true,'reason':'x'}" << false << false;
        // A reason of 513 characters is too long, so the status is ignored and the text is not
        // shown.
        QTest::newRow("long reason") << QStringLiteral("{'type':'control_status','enabled':false,'supported':false,'reason':'%1'}")
                                            .arg(QString(513, u'r'))
                                     << false << false;
    }
    void viewerMirrorsControlStatus() {
        QFETCH(QString, status);
        QFETCH(bool, accepted);
        QFETCH(bool, tokenHeld);
        Rig rig;
        rig.viewerConnected();
        const QString before = rig.state().controlMessage;
        rig.transport.receive(json::parse(status.replace(u'\'', u'"').toStdString()));
        QCOMPARE(rig.state().controlMessage != before, accepted);
        QCOMPARE(rig.service->inputToken().has_value(), tokenHeld);
        QCOMPARE(rig.state().controlAllowed, tokenHeld);
    }

    void inputFloodRevokesControlWithLatch() {
        Rig rig;
        rig.hostConnected();
        const QString token = rig.grantControl();
        rig.injector->calls.clear();
        // Keeps the first input busy for 20 ms, so the others pile up behind it.
        rig.injector->injectDelay = 20ms;
        for (int i = 0; i < 129; ++i) rig.transport.receive(RemoteInput::move(0.5, 0.5).toJson(token));
        // Checked without waiting: control must already be gone when the last message has been
        // received, not once the queue has drained.
        QVERIFY(!rig.state().controlAllowed);
        QVERIFY(!rig.state().controlSupported);
        QCOMPARE(rig.state().controlMessage, QStringLiteral("Failed for the test."));
        QVERIFY(!rig.service->inputToken().has_value());
        // Longer than the 20 ms the running input needs, so anything wrongly left in the queue
        // would have begun by now.
        QTest::qWait(60);
        // Only the input that was already being injected ran; the queued ones of the revoked
        // grant inject nothing.
        QCOMPARE(rig.injector->calls.count(QStringLiteral("inject move")), 1);
        // The latch keeps control from being offered again in this session.
        runTask(rig.service->setAllowControl(true));
        QVERIFY(!rig.state().controlAllowed);
    }

    void injectFailureRevokesControl() {
        Rig rig;
        rig.hostConnected();
        const QString token = rig.grantControl();
        // A single failed injection is enough to withdraw control. The release call lets go of
        // whatever was held down, so no key stays pressed on the host.
        rig.injector->failInject = true;
        rig.transport.receive(RemoteInput::key(0x70004, true).toJson(token));
        QVERIFY(waitUntil([&] { return !rig.state().controlAllowed; }));
        QCOMPARE(rig.state().controlMessage, QStringLiteral("Failed for the test."));
        QVERIFY(rig.injector->calls.contains(QStringLiteral("release")));
    }

    void viewerSendsInputWithToken() {
        Rig rig;
        rig.viewerConnected();
        runTask(rig.service->sendInput(RemoteInput::move(0.5, 0.5)));
        QVERIFY(!rig.transport.sentTypes().contains(QStringLiteral("input"))); // no token yet
        const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");
        // The token from this status is what lets the viewer send input; the move sent before it
        // was dropped.
        rig.transport.receive({{"type", "control_status"}, {"enabled", true}, {"supported", true},
                               {"secureAttention", false}, {"reason", "Remote control enabled."},
                               {"token", token.toStdString()}});
        runTask(rig.service->sendInput(RemoteInput::key(0x70004, true)));
        const json sent = rig.transport.sentMessages().back();
        QCOMPARE(sent["type"], "input");
        QCOMPARE(QString::fromStdString(sent["token"]), token);

        // The status said secureAttention is false, so nothing is sent and the key input stays the
        // last message.
        runTask(rig.service->sendSecureAttention()); // the host announced no support
        QCOMPARE(rig.transport.sentTypes().last(), QStringLiteral("input"));
        // Keys leave in the documented order, not sorted.
        runTask(rig.service->sendInput(RemoteInput::move(0.25, 0.5)));
        // Compares the raw text, because parsing it into a JSON value that sorts its keys would
        // hide their order.
        QCOMPARE(rig.transport.dataSent.last(),
                 QStringLiteral(R"({"type":"input","event":"move","token":"%1","x":0.25,"y":0.5})").arg(token));
        runTask(rig.service->sendPing());
        QVERIFY(rig.transport.dataSent.last().startsWith(QStringLiteral(R"({"type":"ping","id":)")));
    }

    void sendFailureEndsSession() {
        Rig rig;
        rig.viewerConnected();
        // A ping that cannot be sent ends the session, since the data channel it needs is gone.
        rig.transport.sendFails = true;
        runTask(rig.service->sendPing());
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        QCOMPARE(rig.state().message,
                 QStringLiteral("The ping could not be sent because the data connection closed."));
    }

    void aByeRightAfterTheChannelClosedNamesTheRealEnd() {
        Rig rig;
        rig.viewerConnected();
        // The host left: its channel close overtook its bye, which went through the server.
        rig.transport.setStatus(WebRtcStatus::failed, QStringLiteral("The input data channel closed."));
        // A failure while connected does not end the session at once. The short wait gives the
        // peer's bye time to arrive, so the user reads that the other device disconnected and not
        // that the connection failed.
        QCOMPARE(rig.state().phase, SessionPhase::connected);
        rig.signaling.deliver(rig.fromPeer({{"type", "bye"}, {"reason", "user_ended"}}, kHostId));
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        QCOMPARE(rig.state().message, QStringLiteral("The other device disconnected."));
        QVERIFY(!rig.state().isError);
    }

    void transportFailureEndsWithItsMessage() {
        Rig rig;
        rig.viewerConnected();
        // No bye follows this failure, so the session ends with the transport's own text.
        rig.transport.setStatus(WebRtcStatus::failed, QStringLiteral("The peer could not negotiate a data connection. Please try again."));
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        QCOMPARE(rig.state().message,
                 QStringLiteral("The peer could not negotiate a data connection. Please try again."));
    }
};

// Creates a core application without a GUI; the timers and coroutine tasks in these tests need its
// event loop.
QTEST_GUILESS_MAIN(TestSessionService)
#include "tst_session_service.moc"
