// The host-side approval flow against a real SessionService whose signaling and transport the
// test scripts: when dialogs open and close, which decision reaches the session, and that
// control chosen at approval is switched on exactly once after the session connects.
#include "features/host/approval_dialog_view_model.h"
#include "features/host/host_dialogs.h"
#include "features/host/host_dialogs_bridge.h"
#include "features/host/screen_source_list_model.h"
#include "features/host/incoming_connection_listener.h"
#include "platform/async/completion.h"
#include "services/session/session_service.h"
#include "services/records/record_lists.h"
#include "session_fakes.h"
#include "task_runner.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

using namespace corvana;
using namespace std::chrono_literals;
using corvana::testing::runTask;
using corvana::testing::waitUntil;
using nlohmann::json;

namespace {

const QString viewer = QStringLiteral("333444555");
// Two different sessions from the same viewer. The dialog log names the viewer alone, so tests
// with two requests tell them apart by these IDs.
const QString sessionA = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString sessionB = QStringLiteral("fedcba9876543210fedcba9876543210");

// The window as the desktop service brings it forward; a test can hold it half-way.
class ScriptedWindow final : public ForegroundWindow {
public:
    int shows = 0;
    // While this holds a completion, show() stays suspended until the test resolves it. When
    // empty, show() finishes at once.
    std::optional<Completion<void>> hold;
    QCoro::Task<> show() override { return run(this); }

private:
    static QCoro::Task<> run(ScriptedWindow* self) {
        // Counted before any waiting, so a test can tell that show() was entered while it is still
        // held.
        ++self->shows;
        if (self->hold) {
            // Waits on a copy, which shares its result with the original. A test may reset the
            // member while this coroutine is suspended, and the wait must survive that.
            Completion<void> wait = *self->hold;
            co_await wait;
        }
    }
};

// The dialogs as the person at the host answers them.
class ScriptedDialogs final : public HostDialogs {
public:
    QStringList opened; // "approval <id>" / "picker <n>"
    QStringList closedByListener;
    // The answer that the open dialog is waiting for. It is empty until the first dialog opens and
    // keeps the latest completion afterwards.
    std::optional<Completion<std::optional<HostApproval>>> approval;
    std::optional<Completion<std::optional<ScreenSource>>> picker;
    std::vector<ScreenSource> offered;

    // Logs the dialog, prepares a fresh completion and returns a task waiting on it; answer() or
    // closeApproval() resolves it later. The completion exists before the function returns, so a
    // test can answer as soon as the dialog is reported open.
    QCoro::Task<std::optional<HostApproval>> askApproval(QString requesterId) override {
        opened << QStringLiteral("approval ") + requesterId;
        // Replaces the completion of an earlier dialog, so an old answer cannot leak into a new
        // question.
        approval.emplace();
        return waitFor(*approval);
    }
    void closeApproval() override {
        closedByListener << QStringLiteral("approval");
        // Resolves with nothing, which means closed without a decision and differs from a
        // rejection. The guard covers a close that comes before any dialog was opened.
        if (approval) approval->resolve(std::nullopt);
    }
    QCoro::Task<std::optional<ScreenSource>> pickScreen(std::vector<ScreenSource> sources) override {
        opened << QStringLiteral("picker %1").arg(sources.size());
        // Kept so that a test can choose one of the very sources the session offered.
        offered = sources;
        picker.emplace();
        return waitFor(*picker);
    }
    void closePicker() override {
        closedByListener << QStringLiteral("picker");
        if (picker) picker->resolve(std::nullopt);
    }

    // Needs an open dialog, since the optional is used without a check. Tests wait for
    // approvalShowing() first.
    void answer(HostApproval result) { approval->resolve(std::optional<HostApproval>(result)); }
    // Needs an open picker in the same way. Passing nullopt stands for cancelling the choice.
    void choose(std::optional<ScreenSource> source) { picker->resolve(source); }

private:
    template <typename T>
    static QCoro::Task<T> waitFor(Completion<T> completion) {
        // The completion is a by-value parameter and so lives in the coroutine's frame. The wait
        // goes on even after the member it was copied from has been replaced by the next dialog.
        T result = co_await completion;
        co_return result;
    }
};

// A host with a real session service and a real listener, in which the network, window and dialogs
// are scripted. The listener is declared last of the collaborating objects and so is destroyed
// first, before the service, window and dialogs it was given.
struct Rig {
    testing::FakeSignaling signaling;
    testing::FakeTransport transport;
    std::shared_ptr<testing::RecordingInjector> injector = std::make_shared<testing::RecordingInjector>();
    std::unique_ptr<SessionService> service;
    ScriptedWindow window;
    ScriptedDialogs dialogs;
    std::unique_ptr<IncomingConnectionListener> listener;
    int controlChanges = 0; // times the session entered a pending control change

    Rig() {
        SessionService::Callbacks callbacks;
        callbacks.readPassword = [] { return QStringLiteral("Abcdefgh2345"); };
        callbacks.regeneratePassword = [] {};
        callbacks.beginHostSharing = []() -> QCoro::Task<> { co_return; };
        callbacks.endHostSharing = []() -> QCoro::Task<> { co_return; };
        // No capabilities service is passed: these tests decide about control through the approval
        // alone.
        service = std::make_unique<SessionService>(signaling, transport, injector, nullptr, callbacks,
                                                   std::make_unique<PasswordGuard>());
        // The lambda's own copy of this flag remembers the previous notification, which is why the
        // lambda is mutable.
        bool pending = false;
        QObject::connect(service.get(), &SessionService::changed, [this, pending]() mutable {
            // Counts the step from not pending to pending, not the notifications. The sequence
            // false, true, true, false gives 1, however often the session reports the same pending
            // change.
            if (service->state().controlPending && !pending) ++controlChanges;
            pending = service->state().controlPending;
        });
        // Created after the counter is connected, so a change that the listener starts cannot slip
        // past it.
        listener = std::make_unique<IncomingConnectionListener>(*service, window, dialogs);
    }

    const SessionState& state() const { return service->state(); }
    // Sends the password that readPassword returns, so each request passes the password check and
    // the tests start at the approval step.
    void request(const QString& session = sessionA) {
        signaling.deliver({{"type", "connect_request"}, {"fromId", viewer.toStdString()},
                           {"sessionId", session.toStdString()}, {"targetId", "111111111"},
                           {"password", "Abcdefgh2345"}});
    }
    // Stamps the message with the viewer and with the session the host currently has, so that it
    // is taken as coming from the other end. Call it while that session exists; without one the
    // session ID is empty.
    void viewerSays(json message) {
        message["fromId"] = viewer.toStdString();
        message["sessionId"] = state().sessionId.value_or(QString()).toStdString();
        signaling.deliver(message);
    }
    // Waits for the dialog and reports whether it came; it belongs inside a QVERIFY.
    bool approvalShowing() { return waitUntil([&] { return listener->approvalOpen(); }); }
    // The reasons of the rejections sent so far, in order. A rejection without a reason shows up
    // as an empty string instead of being dropped, so the count stays right.
    QStringList rejects() const {
        QStringList reasons;
        for (const json& m : signaling.sent) {
            if (m["type"] == "reject") reasons << QString::fromStdString(m.value("reason", std::string()));
        }
        return reasons;
    }
};

} // namespace

// Each test builds its own Rig and drives it from both ends: viewer messages and transport status
// from one side, window and dialog answers from the other. The flow under test is window forward,
// approval, picker if there are several monitors, then control once connected. Steps run from the
// event loop, so a test waits for one state before it causes the next.
class TestIncomingConnectionListener : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aRequestBringsTheWindowForwardThenAsks() {
        Rig rig;
        // Set before the request, so the flow stops between asking for the window and opening the
        // dialog.
        rig.window.hold.emplace();
        rig.request();
        QVERIFY(waitUntil([&] { return rig.window.shows == 1; }));
        // The session counts as being presented from the moment the window is requested, before a
        // dialog exists.
        QCOMPARE(rig.listener->presentingSession(), std::optional<QString>(sessionA));
        QVERIFY(rig.dialogs.opened.isEmpty()); // not before the window is in front
        rig.window.hold->resolve();
        QVERIFY(rig.approvalShowing());
        QCOMPARE(rig.dialogs.opened, QStringList{"approval 333444555"});
    }

    void theViewerCancelsWhileTheDialogIsOpen() {
        Rig rig;
        rig.request();
        QVERIFY(rig.approvalShowing());
        // Ends the request from the viewer's side while the host has not yet answered.
        rig.viewerSays({{"type", "bye"}, {"reason", "user_ended"}});
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        QVERIFY(waitUntil([&] { return !rig.listener->approvalOpen() && !rig.listener->presentingSession(); }));
        QCOMPARE(rig.dialogs.closedByListener, QStringList{"approval"});
        QVERIFY(rig.rejects().isEmpty()); // no decision is sent for a request that is gone
        // Closing the dialog must not make the listener ask again about the request that has
        // ended.
        QCOMPARE(rig.dialogs.opened.size(), 1);
    }

    void anExpiredRequestIsAnsweredByTheSessionOnly() {
        Rig rig;
        // The second value is the time a request may wait for approval, cut to 50 ms so that it
        // runs out while the dialog is open. The timing is set before the request, so that this
        // limit applies to it.
        rig.service->setTiming({45s, 50ms, 45s, 30s, 5s});
        rig.request();
        QVERIFY(rig.approvalShowing());
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        QCOMPARE(rig.state().message, QStringLiteral("The incoming request expired before it was approved."));
        QVERIFY(waitUntil([&] { return !rig.listener->approvalOpen() && !rig.listener->presentingSession(); }));
        // Exactly one rejection, sent by the session when the time ran out. A second one here
        // would mean that the listener had taken the closed dialog for a decision.
        QCOMPARE(rig.rejects(), QStringList{"timeout"});
    }

    void rejectAndEscapeReject() {
        Rig rig;
        rig.request();
        QVERIFY(rig.approvalShowing());
        rig.dialogs.answer(HostApproval::rejection()); // "Reject" or Esc
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        // A person's refusal is sent as "declined", which lets the viewer tell it from "timeout"
        // and "busy".
        QCOMPARE(rig.rejects(), QStringList{"declined"});
        QVERIFY(waitUntil([&] { return !rig.listener->presentingSession(); }));
        QCOMPARE(rig.controlChanges, 0);
    }

    void allowControlIsSwitchedOnOnceAfterConnecting() {
        Rig rig;
        // The transport already offers one monitor. With this second one a choice is needed, so
        // the picker opens.
        rig.transport.sources.push_back(ScreenSource(QStringLiteral("1"), QStringLiteral("Screen 2")));
        rig.request();
        QVERIFY(rig.approvalShowing());
        rig.dialogs.answer(HostApproval::accept(true));
        QVERIFY(waitUntil([&] { return rig.listener->pickerOpen(); }));
        QCOMPARE(rig.dialogs.opened.last(), QStringLiteral("picker 2"));
        // The wish for control is kept by session ID while the monitor is being chosen, so it can
        // be applied to this session and to no later one.
        QCOMPARE(rig.listener->controlSession(), std::optional<QString>(sessionA));
        rig.dialogs.choose(rig.dialogs.offered[1]);
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::negotiating; }));
        QVERIFY(!rig.listener->pickerOpen());
        // The chosen entry must reach the transport: offered[1] is the added monitor with ID "1".
        QCOMPARE(rig.transport.lastScreen->id(), QStringLiteral("1"));
        QCOMPARE(rig.controlChanges, 0); // not before the session is connected

        rig.transport.setStatus(WebRtcStatus::connected);
        QVERIFY(waitUntil([&] { return rig.state().controlAllowed; }));
        QCOMPARE(rig.controlChanges, 1);
        // The stored wish is used up when control is switched on, so later notifications find
        // nothing to apply.
        QVERIFY(!rig.listener->controlSession());
        // Later changes of the same connected session do not switch it on again.
        runTask(rig.service->setAllowControl(false));
        QVERIFY(waitUntil([&] { return !rig.state().controlAllowed && !rig.state().controlPending; }));
        // Switching off is a pending change as well: one for switching on and one for switching
        // off make 2. Had the listener switched control on again, the count would be 3.
        QCOMPARE(rig.controlChanges, 2);
        QVERIFY(!rig.state().controlAllowed);
    }

    void controlIsNeverSwitchedOnWhenTheSessionEndsFirst() {
        Rig rig;
        rig.request();
        QVERIFY(rig.approvalShowing());
        rig.dialogs.answer(HostApproval::accept(true));
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::negotiating; }));
        QCOMPARE(rig.dialogs.opened, QStringList{"approval 333444555"}); // one monitor: no picker
        // The viewer leaves while negotiating, after control was granted but before the connection
        // that would have switched it on.
        rig.viewerSays({{"type", "bye"}, {"reason", "user_ended"}});
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        // The stored wish has to go when the session ends, or it would remain for a session that
        // no longer exists.
        QVERIFY(!rig.listener->controlSession());
        QCOMPARE(rig.controlChanges, 0);
    }

    void viewOnlyAcceptLeavesControlOff() {
        Rig rig;
        rig.request();
        QVERIFY(rig.approvalShowing());
        // The acceptance without control takes the same path, but leaves no session waiting for
        // control.
        rig.dialogs.answer(HostApproval::accept(false));
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::negotiating; }));
        rig.transport.setStatus(WebRtcStatus::connected);
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::connected; }));
        // Control chosen at approval is switched on from the connected state's own notification,
        // so by now it would have been asked for.
        QCOMPARE(rig.controlChanges, 0);
        QVERIFY(!rig.listener->controlSession());
    }

    void cancellingThePickerEndsTheSession() {
        Rig rig;
        rig.transport.sources.push_back(ScreenSource(QStringLiteral("1"), QStringLiteral("Screen 2")));
        rig.request();
        QVERIFY(rig.approvalShowing());
        rig.dialogs.answer(HostApproval::accept(false));
        QVERIFY(waitUntil([&] { return rig.listener->pickerOpen(); }));
        // Cancelling here comes after the request was accepted, so the viewer gets
        // "capture_cancelled" and not "declined".
        rig.dialogs.choose(std::nullopt); // "Cancel sharing"
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        QCOMPARE(rig.state().message, QStringLiteral("Screen sharing was cancelled."));
        QCOMPARE(rig.rejects(), QStringList{"capture_cancelled"});
    }

    void theSelectionTimeoutClosesThePicker() {
        Rig rig;
        // The third value is the time allowed for choosing a monitor. It is cut to 60 ms, while
        // the approval limit stays long enough not to interfere.
        rig.service->setTiming({45s, 45s, 60ms, 30s, 5s});
        rig.transport.sources.push_back(ScreenSource(QStringLiteral("1"), QStringLiteral("Screen 2")));
        rig.request();
        QVERIFY(rig.approvalShowing());
        // Accepts with control, so the test also shows that the stored wish is dropped when the
        // choice times out.
        rig.dialogs.answer(HostApproval::accept(true));
        QVERIFY(waitUntil([&] { return rig.listener->pickerOpen(); }));
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        // The phase turns idle first and the flow winds up afterwards, so the end of the
        // presentation gets a wait of its own.
        QVERIFY(waitUntil([&] { return !rig.listener->pickerOpen() && !rig.listener->presentingSession(); }));
        QVERIFY(rig.dialogs.closedByListener.contains(QStringLiteral("picker")));
        QVERIFY(!rig.listener->controlSession());
        QCOMPARE(rig.controlChanges, 0);
    }

    // Requests are presented one after another. A flow that is under way finishes first, even if
    // its request is already gone, and the listener then looks at the session again and presents
    // what is waiting there.
    void aNewerRequestIsPresentedAfterTheCurrentFlow() {
        Rig rig;
        // Holds the first flow at the window step, which leaves time to replace its request.
        rig.window.hold.emplace();
        rig.request(sessionA);
        QVERIFY(waitUntil([&] { return rig.window.shows == 1; }));
        // While the window is still coming forward, A is cancelled and B arrives.
        rig.viewerSays({{"type", "bye"}, {"reason", "user_ended"}});
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        rig.request(sessionB);
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::awaitingApproval; }));
        QCOMPARE(rig.listener->presentingSession(), std::optional<QString>(sessionA)); // one flow at a time
        QCOMPARE(rig.window.shows, 1);
        // Keeps a handle to A's wait and clears the member before releasing A. B's own show() then
        // finds nothing to wait for and goes straight through.
        Completion<void> held = *rig.window.hold;
        rig.window.hold.reset();
        held.resolve();
        // A's flow sees its request gone, asks nothing, and hands over to B.
        QVERIFY(waitUntil([&] { return rig.listener->approvalOpen(); }));
        QCOMPARE(rig.listener->presentingSession(), std::optional<QString>(sessionB));
        // A single dialog for two requests. Both come from the same viewer, so the text cannot
        // tell which one was asked; the presenting session above shows that it is B.
        QCOMPARE(rig.dialogs.opened, QStringList{"approval 333444555"});
        // Once for A and once for B: each flow brings the window forward itself.
        QCOMPARE(rig.window.shows, 2);
        rig.dialogs.answer(HostApproval::rejection());
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::idle; }));
        // The decision must go to the session that was on screen when it was made, so the last
        // rejection carries B's ID.
        QCOMPARE(rig.signaling.lastOfType(QStringLiteral("reject"))->value("sessionId", std::string()),
                 sessionB.toStdString());
    }

    void aRequestIsPresentedOnce() {
        Rig rig;
        rig.request();
        QVERIFY(rig.approvalShowing());
        // Another request while this one waits is refused as busy; the dialog stays the only one.
        rig.request(sessionB);
        QVERIFY(waitUntil([&] { return rig.rejects().contains(QStringLiteral("busy")); }));
        // The refused request must not displace the one that is waiting.
        QCOMPARE(rig.state().sessionId, std::optional<QString>(sessionA));
        QCOMPARE(rig.dialogs.opened.size(), 1);
        QVERIFY(rig.listener->approvalOpen());
    }

    void leavingTheScreenStopsTheFlow() {
        Rig rig;
        rig.window.hold.emplace();
        rig.request();
        QVERIFY(waitUntil([&] { return rig.window.shows == 1; }));
        // Leaves while the window is still coming forward. The flow must notice this when it
        // resumes, before it opens a dialog.
        rig.listener->leaveScreen();
        rig.window.hold->resolve();
        QVERIFY(waitUntil([&] { return !rig.listener->presentingSession(); }));
        QVERIFY(rig.dialogs.opened.isEmpty());
        QVERIFY(rig.rejects().isEmpty()); // the session answers for itself on its timer
        // Leaving is not an answer: the request stays open in the session until its approval time
        // runs out.
        QCOMPARE(rig.state().phase, SessionPhase::awaitingApproval);
    }

    // A thumbnail is shown if its bytes decode as an image. The four entries cover a real PNG,
    // bytes that are no image, an empty array and no thumbnail given, and the last three must look
    // the same to the view.
    void pickerEntriesShowOnlyDecodableThumbnails() {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Encodes a small image in memory through the buffer, which writes into png. The pixels
        // are not filled, as decoding alone matters here.
        QImage(16, 9, QImage::Format_RGB32).save(&buffer, "PNG");
        ScreenSourceListModel model({ScreenSource("0", "Left", png), ScreenSource("1", "Right", QByteArray("not a png")),
                                     ScreenSource("2", "Empty", QByteArray()), ScreenSource("3", "None")});
        // Roles are found by name, as QML does, so the test does not depend on their numbers.
        const int has = model.roleNames().key("hasThumbnail");
        const int url = model.roleNames().key("thumbnail");
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row) {
            // The boolean becomes "true" or "false" as text, which gives rows such as "Left=true"
            // that can be compared in one go.
            shown << model.data(model.index(row, 0), model.roleNames().key("name")).toString() + "=" +
                         model.data(model.index(row, 0), has).toString();
        }
        QCOMPARE(shown, (QStringList{"Left=true", "Right=false", "Empty=false", "None=false"}));
        // The image travels inside the URL itself, so the view needs no file or image provider to
        // show it.
        QVERIFY(model.data(model.index(0, 0), url).toString().startsWith(QStringLiteral("data:image/png;base64,")));
        QCOMPARE(model.data(model.index(1, 0), url).toString(), QString());
    }

    void aViewThatNeverReportsItsAnimationDoesNotStallTheFlow() {
        AddressBookList devices;
        HistoryList history;
        HostDialogsBridge bridge(devices, history);
        ApprovalDialogViewModel* dialog = nullptr;
        // Keeps the dialog that the bridge hands to the view; the test then plays the part of the
        // view.
        connect(&bridge, &HostDialogsBridge::approvalRequested, this, [&](ApprovalDialogViewModel* d) { dialog = d; });
        auto answer = bridge.askApproval(viewer);
        // The signal is sent while askApproval() runs, before anything is awaited, so the pointer
        // is set already.
        QVERIFY(dialog);
        dialog->reject();
        // The answer arrives without waiting for the closing animation; that wait is a separate
        // step, tested next.
        QCOMPARE(runTask(std::move(answer)), std::optional<HostApproval>(HostApproval::rejection()));
        runTask(bridge.closingFinished()); // ends at the limit although nobody reported the animation
        runTask(bridge.closingFinished()); // nothing closing: at once
    }

    void theViewReportingItsAnimationLateEndsTheWait() {
        AddressBookList devices;
        HistoryList history;
        // No limit that the test could reach: only the view's report ends the wait.
        HostDialogsBridge bridge(devices, history, nullptr, std::chrono::hours(1));
        ApprovalDialogViewModel* dialog = nullptr;
        connect(&bridge, &HostDialogsBridge::approvalRequested, this, [&](ApprovalDialogViewModel* d) { dialog = d; });
        auto answer = bridge.askApproval(viewer);
        QVERIFY(dialog);
        dialog->accept();
        // The dialog opens as view-only, so accepting it unchanged gives an acceptance without
        // control.
        QCOMPARE(runTask(std::move(answer)), std::optional<HostApproval>(HostApproval::accept(false)));
        // The flow waits first, the animation ends afterwards.
        auto closing = bridge.closingFinished();
        // The wait was started one line earlier and is still open. With a limit of an hour,
        // runTask can end in time only if this report reaches a wait that is already running.
        bridge.closeAnimationFinished();
        runTask(std::move(closing));

        QList<ScreenSourceListModel*> pickers;
        connect(&bridge, &HostDialogsBridge::pickerRequested, this, [&](ScreenSourceListModel* m) { pickers << m; });
        auto chosen = bridge.pickScreen({ScreenSource(QStringLiteral("0"), QStringLiteral("Left")),
                                         ScreenSource(QStringLiteral("1"), QStringLiteral("Right"))});
        QCOMPARE(pickers.size(), 1);
        // The argument is the row in the picker, so 1 selects the second entry, "Right". The IDs
        // here equal the rows.
        bridge.choose(1);
        QCOMPARE(runTask(std::move(chosen))->id(), QStringLiteral("1"));
        // Closing the picker is waited for just like closing the approval dialog, and one report
        // ends it.
        auto pickerClosing = bridge.closingFinished();
        bridge.closeAnimationFinished();
        runTask(std::move(pickerClosing));
    }

    void theQmlBridgeCarriesTheFlow() {
        Rig rig; // its own scripted dialogs stay unused here
        // The rig's own listener watches the same session. It has to stand down, or both listeners
        // would present each request.
        rig.listener->leaveScreen();
        rig.transport.sources.push_back(ScreenSource(QStringLiteral("1"), QStringLiteral("Screen 2")));
        AddressBookList devices;
        HistoryList history;
        HostDialogsBridge bridge(devices, history);
        QSignalSpy approvals(&bridge, &HostDialogsBridge::approvalRequested);
        QSignalSpy closes(&bridge, &HostDialogsBridge::approvalCloseRequested);
        QList<ScreenSourceListModel*> pickers;
        connect(&bridge, &HostDialogsBridge::pickerRequested, this, [&](ScreenSourceListModel* m) { pickers << m; });
        // The same session and window, but with the QML bridge where the scripted dialogs were, so
        // requests now reach the test as signals.
        IncomingConnectionListener listener(*rig.service, rig.window, bridge);

        // A cancelled request: the bridge asks the view to close its dialog.
        rig.request(sessionA);
        QVERIFY(waitUntil([&] { return approvals.count() == 1; }));
        rig.viewerSays({{"type", "bye"}, {"reason", "user_ended"}});
        QVERIFY(waitUntil([&] { return closes.count() == 1; }));
        // Plays the view that has finished closing, so the flow can end without waiting for the
        // bridge's limit.
        bridge.closeAnimationFinished();
        QVERIFY(waitUntil([&] { return !listener.presentingSession(); }));

        // Accepted with control on the second monitor; the view reports its closing animation.
        rig.request(sessionB);
        QVERIFY(waitUntil([&] { return approvals.count() == 2; }));
        // The spy stores the signal's arguments as QVariant; the last call holds the dialog of the
        // second request.
        auto* dialog = approvals.last().first().value<ApprovalDialogViewModel*>();
        QCOMPARE(dialog->requesterId(), viewer);
        dialog->setAllowControl(true);
        dialog->accept();
        // The picker comes after the approval dialog has closed, so this report lets the flow move
        // on to it.
        bridge.closeAnimationFinished();
        QVERIFY(waitUntil([&] { return pickers.count() == 1; }));
        ScreenSourceListModel* sources = pickers.first();
        QCOMPARE(sources->rowCount(), 2);
        bridge.choose(1);
        bridge.closeAnimationFinished();
        QVERIFY(waitUntil([&] { return rig.state().phase == SessionPhase::negotiating; }));
        QCOMPARE(rig.transport.lastScreen->id(), QStringLiteral("1"));
        rig.transport.setStatus(WebRtcStatus::connected);
        QVERIFY(waitUntil([&] { return rig.state().controlAllowed; }));
        // The count comes from the rig, which watches the shared session. A value of 1 shows that
        // control was switched on once, with no second request from the rig's own listener.
        QCOMPARE(rig.controlChanges, 1);
    }
};

QTEST_GUILESS_MAIN(TestIncomingConnectionListener)
#include "tst_incoming_connection_listener.moc"
