// What the host sees of an incoming request and of a running share: the approval dialog's
// requester lines, the sharing strip's values and operations, and the host capabilities card.
#include "features/host/approval_dialog_view_model.h"
#include "features/host/host_capabilities_card_view_model.h"
#include "features/host/requester_summary.h"
#include "features/host/sharing_banner_view_model.h"
#include "features/host/sharing_controls.h"
#include "features/host/sharing_window.h"
#include "providers/records_entries.h"
#include "services/input/host_capabilities_service.h"
#include "services/input/macos_input_injector.h"
#include "services/input/method_channel.h"
#include "services/records/address_book_repository.h"
#include "services/records/history_recorder.h"
#include "services/records/history_repository.h"
#include "services/records/record_lists.h"
#include "services/session/session_service.h"
#include "session_fakes.h"
#include "task_runner.h"
#include "temp_profile.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace corvana;
using corvana::testing::runTask;
using corvana::testing::waitUntil;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The tests put this one scope into every record they build and hand it to RecordsEntries as the
// current scope, so what a test saves belongs to the scope whose lists it then reads.
const QString scopeA = QString(64, QLatin1Char('a'));
// Nine digits without spaces is the form used in messages and records. The view models group it
// for display, so 333444555 is expected as "333 444 555" in the peer line and the accessible name.
const QString requester = QStringLiteral("333444555");
const QString viewerSession = QStringLiteral("0123456789abcdef0123456789abcdef");

// Builds an incoming, direct history entry that starts now. The static counter gives each entry
// its own id (h1, h2, ...) for the whole run of the program, so an id depends on which tests ran
// earlier and should not be asserted.
HistoryEntry past(const QString& peer, SessionOutcome outcome, qint64 seconds) {
    static int n = 0;
    return HistoryEntry(QStringLiteral("h%1").arg(++n), peer, scopeA, std::nullopt, SessionDirection::incoming,
                        UtcInstant::now(), seconds, ConnectionRoute::direct, outcome);
}

// The banner window as the desktop service keeps it.
class FakeSharingWindow final : public SharingWindow {
public:
    bool isCollapsed = false;
    bool excluded = false;
    int drags = 0;
    bool collapsed() const override { return isCollapsed; }
    bool captureExcluded() const override { return excluded; }
    // Hands over to a static coroutine. It has no suspension point, so the flag has already
    // changed when this call returns, which is why the banner test can check collapsed() right
    // after toggling.
    QCoro::Task<> setSharingCollapsed(bool value) override { return apply(this, value); }
    void startDragging() override { ++drags; }

private:
    static QCoro::Task<> apply(FakeSharingWindow* self, bool value) {
        // The flag is set before the signal goes out: a listener that reads collapsed() from its
        // slot must find the new value.
        self->isCollapsed = value;
        Q_EMIT self->changed();
        co_return;
    }
};

// The native macOS bridge, answering with the permissions the test sets.
class FakeBridge final : public MethodChannel {
public:
    // The answer to the "capabilities" method, an empty object until a test fills it. Set it
    // before building the service that asks, or the first check sees the empty object.
    ordered_json capabilities = ordered_json::object();
    QStringList calls;
    QString name() const override { return MacOsInputInjector::channelName; }
    // Logs the method name first, so a test can see a call even when its answer carries nothing.
    // Methods other than "capabilities" get a JSON null. The method name is taken by value and so
    // lives in the coroutine's own frame.
    QCoro::Task<ordered_json> invokeMethod(QString method, ordered_json) override {
        calls << method;
        ordered_json answer = method == u"capabilities" ? capabilities : ordered_json();
        co_return answer;
    }
};

// A host session with scripted signaling and transport, as in the session service's tests.
struct HostRig {
    // The fakes are declared before the service because members are destroyed in reverse order:
    // the service goes first, while the signaling and transport it was built with still exist.
    testing::FakeSignaling signaling;
    testing::FakeTransport transport;
    std::shared_ptr<testing::RecordingInjector> injector = std::make_shared<testing::RecordingInjector>();
    std::unique_ptr<SessionService> service;
    // Both sides read this field: the service through readPassword and the request through
    // request(). They therefore match, and each request gets as far as the approval step.
    QString password = QStringLiteral("Abcdefgh2345");

    // A test that also builds a HostCapabilitiesService passes its injector here, so that the
    // service and the session work with the same one; without it the rig keeps its own. The
    // capabilities pointer may be null. The rig has to stay at one address, because a callback
    // captures this.
    explicit HostRig(std::shared_ptr<testing::RecordingInjector> shared = nullptr,
                     HostCapabilitiesService* capabilities = nullptr) {
        if (shared) injector = shared;
        SessionService::Callbacks callbacks;
        callbacks.readPassword = [this] { return password; };
        callbacks.regeneratePassword = [] {};
        // The sharing callbacks have nothing to do here, but they must still return a task that
        // finishes, because the session can wait for them.
        callbacks.beginHostSharing = []() -> QCoro::Task<> { co_return; };
        callbacks.endHostSharing = []() -> QCoro::Task<> { co_return; };
        service = std::make_unique<SessionService>(signaling, transport, injector, capabilities, callbacks,
                                                   std::make_unique<PasswordGuard>());
    }
    // Delivers a connect request as the signaling side would, from the requester to host
    // 111111111. Nothing is awaited here; the caller waits for the phase it needs.
    void request(const QString& session = viewerSession) {
        signaling.deliver({{"type", "connect_request"}, {"fromId", requester.toStdString()},
                           {"sessionId", session.toStdString()}, {"targetId", "111111111"},
                           {"password", password.toStdString()}});
    }
    // Takes the session from request to connected in the order the service needs: request,
    // approval, acceptance, then transport. A QVERIFY that fails in here leaves this helper but
    // not the test that called it, so the caller's next check runs as well.
    void connect() {
        request();
        QVERIFY(waitUntil([&] { return service->state().phase == SessionPhase::awaitingApproval; }));
        // The chooser answers nullopt, which would mean a cancelled choice if there were several
        // monitors to choose from. The session still goes on, because the fake transport offers a
        // single monitor unless a test adds one.
        runTask(service->accept([](std::vector<ScreenSource>) -> QCoro::Task<std::optional<ScreenSource>> {
            co_return std::nullopt;
        }));
        // The transport reports its connection after accept() has run to its end, since acceptance
        // is what brings the session to the point of negotiating.
        transport.setStatus(WebRtcStatus::connected);
        QVERIFY(waitUntil([&] { return service->state().phase == SessionPhase::connected; }));
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. The value tests build a SessionState or record list by hand, while the banner and
// records tests run real services over fakes and a temporary profile. Those work asynchronously,
// so their results are polled with waitUntil, which needs the event loop.
class TestHostViewModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows fix what counts as an earlier connection: the entry must belong to the requester,
    // and it must either be completed or have lasted longer than zero seconds. Loading and failure
    // have lines of their own, so a history that could not be read is not presented as a first
    // visit.
    void previousConnectionLine_data() {
        QTest::addColumn<int>("status"); // 0 loading, 1 failed, 2 loaded
        QTest::addColumn<QStringList>("entries"); // "peer outcome seconds"
        QTest::addColumn<QString>("line");
        QTest::newRow("history failed") << 1 << QStringList{} << "Previous connection count unavailable";
        QTest::newRow("loading") << 0 << QStringList{} << "Checking previous connections…";
        QTest::newRow("never") << 2 << QStringList{} << "First time seen";
        QTest::newRow("only a failed zero-second attempt") << 2 << QStringList{"333444555 failed 0"} << "First time seen";
        QTest::newRow("declined and wrong password, 0 s")
            << 2 << QStringList{"333444555 declined 0", "333444555 wrongPassword 0"} << "First time seen";
        // A completed session counts even at 0 seconds, whereas a failed one at 0 seconds does
        // not. A count of one takes "time", not "times".
        QTest::newRow("one completed: singular") << 2 << QStringList{"333444555 completed 0"} << "Connected 1 time before";
        // The failed attempt lasted 1 second and the completed one 30, so both count and the line
        // says 2.
        QTest::newRow("failed after a second counts")
            << 2 << QStringList{"333444555 failed 1", "333444555 completed 30"} << "Connected 2 times before";
        // The completed session belongs to 999888777 and the requester's own entry was declined at
        // 0 seconds, which leaves a count of zero.
        QTest::newRow("other devices do not count")
            << 2 << QStringList{"999888777 completed 30", "333444555 declined 0"} << "First time seen";
        QTest::newRow("plural") << 2 << QStringList{"333444555 completed 5", "333444555 completed 5", "333444555 failed 9"}
                                << "Connected 3 times before";
    }
    void previousConnectionLine() {
        QFETCH(int, status);
        QFETCH(QStringList, entries);
        QFETCH(QString, line);
        std::vector<HistoryEntry> list;
        for (const QString& row : entries) {
            // A row such as "333444555 failed 1" splits into the peer, the outcome's name and the
            // seconds, so none of the three may contain a space.
            const QStringList f = row.split(QLatin1Char(' '));
            SessionOutcome outcome = SessionOutcome::completed;
            // The name is matched against this list, and one that is not found leaves the outcome
            // at completed. An outcome newly used in the rows has to be added here too.
            for (SessionOutcome o : {SessionOutcome::completed, SessionOutcome::declined, SessionOutcome::failed,
                                     SessionOutcome::wrongPassword}) {
                if (enumName(o) == f[1]) outcome = o;
            }
            list.push_back(past(f[0], outcome, f[2].toLongLong()));
        }
        // The entries matter for status 2 alone; the loading and failed lists carry none, and the
        // line must come from the list's status.
        const RecordList<HistoryEntry> history = status == 0   ? RecordList<HistoryEntry>::loading()
                                                 : status == 1 ? RecordList<HistoryEntry>::failed("Invalid history record")
                                                               : RecordList<HistoryEntry>::available(list);
        QCOMPARE(RequesterSummary::previousConnectionLine(history, requester), line);
    }

    // The alias is looked up by device ID. The result is an empty string when the ID is not saved
    // and also while the list is loading or has failed, so the dialog can fall back to the bare ID
    // in all three cases.
    void savedAliasOnlyOnceLoaded() {
        const std::vector<SavedDevice> devices{SavedDevice("111222333", scopeA, "Other"),
                                               SavedDevice(requester, scopeA, "Front desk")};
        QCOMPARE(RequesterSummary::savedAlias(RecordList<SavedDevice>::available(devices), requester),
                 QStringLiteral("Front desk"));
        QCOMPARE(RequesterSummary::savedAlias(RecordList<SavedDevice>::available(devices), "999999999"), QString());
        QCOMPARE(RequesterSummary::savedAlias(RecordList<SavedDevice>::loading(), requester), QString());
        QCOMPARE(RequesterSummary::savedAlias(RecordList<SavedDevice>::failed("x"), requester), QString());
    }

    void approvalDialogReadsTheRecords() {
        corvana::testing::TempProfile profile;
        RecordsEntries records(profile.platformServices(), [] { return scopeA; });
        // The inner runTask waits for the repository and the outer one for the write, so the entry
        // is stored before the dialog exists. The list still loads on its own time, which is why
        // the line below is polled.
        runTask(runTask(records.historyRepository())->record(past(requester, SessionOutcome::completed, 40)));
        ApprovalDialogViewModel dialog(requester, records.addressBookList(), records.historyList());
        // The spy starts after construction and so sees the notifications sent while the dialog is
        // already open, which is what a view would depend on to redraw.
        QSignalSpy redraw(&dialog, &ApprovalDialogViewModel::recordsChanged);
        QVERIFY(waitUntil([&] { return dialog.previousConnections() == QStringLiteral("Connected 1 time before"); }));
        QCOMPARE(dialog.alias(), QString()); // not saved: only the ID
        // The device is saved while the dialog is open: the alias has to follow the live list and
        // not a copy taken at construction.
        runTask(runTask(records.addressBookRepository())->save(SavedDevice(requester, scopeA, "Front desk")));
        QVERIFY(waitUntil([&] { return dialog.alias() == QStringLiteral("Front desk"); }));
        QVERIFY(!redraw.isEmpty()); // the saved alias reached the dialog by notification
        QCOMPARE(dialog.title(), QStringLiteral("Incoming connection"));
        QCOMPARE(dialog.intro(), QStringLiteral("Password verified. A device is asking to connect:"));
        // The ID keeps its raw form here, and the accessible name separates it into groups of
        // three.
        QCOMPARE(dialog.requesterId(), requester);
        QCOMPARE(dialog.requesterAccessibleName(), QStringLiteral("333 444 555"));
        QCOMPARE(dialog.footnote(), QStringLiteral("You will choose the monitor after accepting. Audio is not shared."));
        records.dispose();
    }

    void approvalDialogAnswers_data() {
        QTest::addColumn<bool>("chooseControl");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("allowControl");
        QTest::newRow("accept view-only") << false << true << true << false;
        QTest::newRow("accept with control") << true << true << true << true;
        // A rejection carries no control permission, even if the person had ticked it before
        // rejecting.
        QTest::newRow("reject after choosing control") << true << false << false << false;
        QTest::newRow("reject") << false << false << false << false;
    }
    void approvalDialogAnswers() {
        QFETCH(bool, chooseControl);
        QFETCH(bool, accept);
        QFETCH(bool, accepted);
        QFETCH(bool, allowControl);
        // Default-constructed lists are still loading, so the dialog must open and take an answer
        // before any record has arrived.
        AddressBookList devices;
        HistoryList history;
        ApprovalDialogViewModel dialog(requester, devices, history);
        QCOMPARE(dialog.previousConnections(), QStringLiteral("Checking previous connections…"));
        QVERIFY(!dialog.allowControl()); // view-only when it opens
        QSignalSpy finished(&dialog, &ApprovalDialogViewModel::finished);
        dialog.setAllowControl(chooseControl);
        accept ? dialog.accept() : dialog.reject();
        // Checked without waiting: the signal is sent during accept() or reject() itself.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(*dialog.result(), (HostApproval{accepted, allowControl}));
        // The first answer is the answer.
        dialog.setAllowControl(!chooseControl);
        // Gives the opposite answer. In the "accept view-only" row control is now switched on and
        // the request rejected, yet the result stays accepted without control and finished is not
        // sent a second time.
        accept ? dialog.reject() : dialog.accept();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(*dialog.result(), (HostApproval{accepted, allowControl}));
    }

    // The switch needs three things at once: a connected phase, no change in progress, and support
    // for control. Each disabled row takes away one of them.
    void sharingControlsValues_data() {
        // The phase travels through the table as an int and is cast back in the test, which spares
        // the enum a place among the types QVariant must know.
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("switchEnabled");
        QTest::newRow("connected") << int(SessionPhase::connected) << false << true << true;
        QTest::newRow("change pending") << int(SessionPhase::connected) << true << true << false;
        QTest::newRow("not yet connected") << int(SessionPhase::negotiating) << false << true << false;
        QTest::newRow("selecting screen") << int(SessionPhase::selectingScreen) << false << true << false;
        QTest::newRow("control unsupported") << int(SessionPhase::connected) << false << false << false;
    }
    void sharingControlsValues() {
        QFETCH(int, phase);
        QFETCH(bool, pending);
        QFETCH(bool, supported);
        QFETCH(bool, switchEnabled);
        SessionState state;
        state.phase = SessionPhase(phase);
        state.peerId = requester;
        state.controlPending = pending;
        state.controlSupported = supported;
        state.controlMessage = QStringLiteral("Control is off.");
        // The empty list means there are no permissions to report; the two flags are collapsed and
        // captureExcluded.
        const SharingControls controls = SharingControls::from(state, {}, false, false);
        QCOMPARE(controls.controlSwitchEnabled(), switchEnabled);
        QCOMPARE(controls.controlMessage(), QStringLiteral("Control is off."));
        // The prefix brings its own separator, so that the text after it can follow directly.
        QCOMPARE(controls.peerPrefix(), QStringLiteral("333 444 555 · "));
        QVERIFY(!controls.permissionToOpen()); // no permissions on this platform
    }

    // Each text depends on one flag. Collapsing swaps the title with its tooltip and turns the
    // collapse tooltip round, the control flag picks the switch label, and the capture flag picks
    // the indicator tooltip.
    void sharingControlsTexts_data() {
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<bool>("excluded");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QStringList>("texts"); // title, title tooltip, switch label, indicator, collapse tooltip
        const QString mayAppear = QStringLiteral(
            "These controls may appear in the shared screen on this system. Drag or collapse them to make more room.");
        const QString excludedText =
            QStringLiteral("Sharing controls are visible locally and excluded from compatible Windows captures.");
        QTest::newRow("expanded, view-only")
            << false << false << false
            << QStringList{"Your screen is being shared", "Sharing screen", "View-only", mayAppear, "Collapse sharing controls"};
        // Still expanded, so the titles match the first row; control and exclusion change the
        // third and fourth texts and nothing else.
        QTest::newRow("expanded, control, excluded")
            << false << true << true
            << QStringList{"Your screen is being shared", "Sharing screen", "Allow control", excludedText,
                           "Collapse sharing controls"};
        QTest::newRow("collapsed")
            << true << false << false
            << QStringList{"Sharing screen", "Your screen is being shared", "View-only", mayAppear, "Show sharing controls"};
    }
    void sharingControlsTexts() {
        QFETCH(bool, collapsed);
        QFETCH(bool, excluded);
        QFETCH(bool, allowed);
        QFETCH(QStringList, texts);
        SessionState state;
        state.controlAllowed = allowed;
        const SharingControls c = SharingControls::from(state, {}, collapsed, excluded);
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments. The order must be that of the texts column.
        QCOMPARE((QStringList{c.title(), c.titleTooltip(), c.controlLabel(), c.indicatorTooltip(), c.collapseTooltip()}),
                 texts);
    }

    // An error takes the place of the peer prefix, so the two are not shown together. The peer ID
    // is set here on purpose: the prefix must be empty although there is a peer to name.
    void anErrorReplacesThePeerLine() {
        SessionState state;
        state.phase = SessionPhase::connected;
        state.peerId = requester;
        state.message = QStringLiteral("Remote control stopped because the input could not be injected.");
        state.isError = true;
        const SharingControls c = SharingControls::from(state, {}, false, false);
        QCOMPARE(c.errorMessage(), std::optional<QString>(state.message));
        QCOMPARE(c.peerPrefix(), QString());
        // The same message without the error flag is not an error text: the flag decides, not
        // whether a message is present.
        state.isError = false;
        QVERIFY(!SharingControls::from(state, {}, false, false).errorMessage());
    }

    // The button opens one permission at a time, namely the first in the list that is not granted.
    // With both missing that is screen recording; once it is granted, accessibility is next.
    void permissionButtonOnlyForAMissingPermission_data() {
        QTest::addColumn<bool>("screenRecording");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<QString>("opens");
        QTest::newRow("both granted") << true << true << "";
        QTest::newRow("accessibility missing") << true << false << "accessibility";
        QTest::newRow("both missing: the first") << false << false << "screenRecording";
    }
    void permissionButtonOnlyForAMissingPermission() {
        QFETCH(bool, screenRecording);
        QFETCH(bool, accessibility);
        QFETCH(QString, opens);
        const QList<PermissionStatus> permissions{{HostPermission::screenRecording, screenRecording},
                                                  {HostPermission::accessibility, accessibility}};
        // A default session state is enough, because the permission to open comes from the
        // permission list.
        const auto which = SharingControls::from(SessionState(), permissions, false, false).permissionToOpen();
        // An empty optional means there is nothing to open and is compared as an empty string,
        // which is what the first row expects.
        QCOMPARE(which ? hostPermissionName(*which) : QString(), opens);
    }

    // Follows the banner through a whole session: idle, connected, control on, collapsed and
    // expanded, disconnected. One injector is shared by the capabilities service and the session,
    // and the recorder is fed from the session's notifications to supply the elapsed time.
    void sharingBannerOverARealHostSession() {
        auto injector = std::make_shared<testing::RecordingInjector>();
        HostCapabilitiesService capabilities(injector);
        HostRig rig(injector, &capabilities);
        corvana::testing::TempProfile profile;
        RecordsEntries records(profile.platformServices(), [] { return scopeA; });
        HistoryRecorder& recorder = records.historyRecorder();
        // Without this connection the recorder would learn nothing of the session and the elapsed
        // time would not advance. The recorder is also the context object, so the connection ends
        // with it.
        connect(rig.service.get(), &SessionService::changed, &recorder,
                [&] { recorder.observe(rig.service->state(), scopeA); });
        // Declared before the banner, which gets a pointer to it, so the window outlives the
        // banner.
        FakeSharingWindow window;
        SharingBannerViewModel banner(*rig.service, capabilities, recorder, &window);
        QVERIFY(!banner.permissionButtonVisible()); // never on Linux
        QVERIFY(!banner.controlSwitchEnabled());

        rig.connect();
        // Being connected is not enough for the switch: control must also be supported and no
        // change pending, so the result is polled.
        QVERIFY(waitUntil([&] { return banner.controlSwitchEnabled(); }));
        QCOMPARE(banner.peerPrefix(), QStringLiteral("333 444 555 · "));
        QCOMPARE(banner.controlLabel(), QStringLiteral("View-only"));
        QCOMPARE(banner.controlTooltip(), rig.service->state().controlMessage);
        // The timer reads the recorder's connected time on demand.
        QVERIFY(recorder.hasAttempt());
        QVERIFY(waitUntil([&] { return banner.elapsedSeconds() >= 1; }));
        // Minutes and seconds with two digits each. The pattern admits anything under one minute,
        // so a slow machine does not fail the test, while the next check rules out a timer that
        // has not moved.
        QVERIFY(QRegularExpression(QStringLiteral("^00:[0-5][0-9]$")).match(banner.elapsedText()).hasMatch());
        QVERIFY(banner.elapsedText() != QStringLiteral("00:00"));

        banner.setAllowControl(true);
        // The switch asks the session for a change, which passes through a pending state, so the
        // new value is awaited.
        QVERIFY(waitUntil([&] { return banner.controlAllowed(); }));
        QCOMPARE(banner.controlLabel(), QStringLiteral("Allow control"));

        // No wait is needed: the fake window changes its flag before the call returns.
        banner.toggleCollapsed();
        QVERIFY(banner.collapsed());
        QCOMPARE(banner.title(), QStringLiteral("Sharing screen"));
        banner.toggleCollapsed();
        QVERIFY(!banner.collapsed());
        banner.startDragging();
        QCOMPARE(window.drags, 1);

        banner.disconnect();
        QVERIFY(waitUntil([&] { return rig.service->state().phase == SessionPhase::idle; }));
        QVERIFY(!banner.controlSwitchEnabled());
        // The viewer has to be told that the host left; the session says so with "bye" as its last
        // message.
        QCOMPARE(rig.signaling.sentTypes().last(), QStringLiteral("bye"));
        banner.setAllowControl(true); // disabled: nothing happens
        QVERIFY(!rig.service->state().controlAllowed);
        capabilities.dispose();
        // The recorder writes the ended session in the background. Those writes are finished
        // before the records they go to are disposed.
        runTask(recorder.pendingWrites());
        records.dispose();
    }

    // Outside macOS there are no permissions to grant, so the approval note depends on whether the
    // injector can control the desktop.
    void capabilitiesCardOnAnX11Host_data() {
        QTest::addColumn<bool>("canControl");
        QTest::addColumn<bool>("note");
        QTest::newRow("control available") << true << true;
        QTest::newRow("control unavailable") << false << false;
    }
    void capabilitiesCardOnAnX11Host() {
        QFETCH(bool, canControl);
        QFETCH(bool, note);
        auto injector = std::make_shared<testing::RecordingInjector>();
        // Set before the service is built, so that its first check already finds this answer.
        injector->control = canControl;
        HostCapabilitiesService service(injector);
        HostCapabilitiesCardViewModel card(service);
        QVERIFY(waitUntil([&] { return card.idle(); }));
        QCOMPARE(card.title(), QStringLiteral("Host capabilities"));
        QCOMPARE(card.checkLabel(), QStringLiteral("Check again"));
        QCOMPARE(card.summary(), service.capabilityMessage());
        QCOMPARE(card.approvalNoteVisible(), note);
        QVERIFY(card.permissions().isEmpty());

        injector->injectDelay = std::chrono::milliseconds(0);
        // Made after the first check has ended, so the count covers the second check alone.
        QSignalSpy changed(&card, &HostCapabilitiesCardViewModel::changed);
        card.checkAgain();
        // idle() can still be true before the new check has begun. Asking for two notifications,
        // one for going busy and one for becoming idle again, makes sure the check really ran.
        QVERIFY(waitUntil([&] { return changed.count() >= 2 && card.idle(); }));
        service.dispose();
    }

    // The note needs both permissions: accessibility without screen recording still hides it. The
    // lines keep the same order whatever is granted, with Screen Recording first.
    void capabilitiesCardOnAMac_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("note");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("nothing granted")
            << R"({"available":true,"accessibility":false,"screenRecording":false})" << false
            << QStringList{"Screen Recording: Required", "Accessibility: Required"};
        QTest::newRow("accessibility without screen recording")
            << R"({"available":true,"accessibility":true,"screenRecording":false})" << false
            << QStringList{"Screen Recording: Required", "Accessibility: Granted"};
        QTest::newRow("both granted") << R"({"available":true,"accessibility":true,"screenRecording":true})" << true
                                      << QStringList{"Screen Recording: Granted", "Accessibility: Granted"};
    }
    void capabilitiesCardOnAMac() {
        QFETCH(QString, answer);
        QFETCH(bool, note);
        QFETCH(QStringList, lines);
        auto bridge = std::make_shared<FakeBridge>();
        bridge->capabilities = ordered_json::parse(answer.toStdString());
        // The real macOS injector runs over the fake bridge, so the JSON above is interpreted by
        // the same code as the native answer.
        HostCapabilitiesService service(std::make_shared<MacOsInputInjector>(bridge));
        HostCapabilitiesCardViewModel card(service);
        QVERIFY(waitUntil([&] { return card.idle(); }));
        QCOMPARE(card.approvalNoteVisible(), note);
        QStringList shown;
        // Each permission reaches the view as a map inside a QVariant; "line" joins the name and
        // its status.
        for (const QVariant& block : card.permissions()) shown << block.toMap().value("line").toString();
        QCOMPARE(shown, lines);
        // The texts do not depend on the grants, so they are checked in every row. Screen
        // Recording is first and Accessibility last.
        const QVariantMap first = card.permissions().first().toMap();
        QCOMPARE(first.value("requestLabel").toString(), QStringLiteral("Request Screen Recording"));
        QCOMPARE(first.value("openLabel").toString(), QStringLiteral("Open Screen Recording settings"));
        QCOMPARE(first.value("description").toString(),
                 QStringLiteral("Lets Corvana share the monitor you select. macOS may require you to quit and reopen the "
                                "app after granting access."));
        QCOMPARE(card.permissions().last().toMap().value("description").toString(),
                 QStringLiteral("Lets an approved viewer use your mouse and keyboard after you enable Allow control."));

        // Forgets the calls of the first check, so what is found below was caused by opening the
        // settings.
        bridge->calls.clear();
        card.openPermissionSettings(QStringLiteral("accessibility"));
        QVERIFY(waitUntil([&] { return bridge->calls.contains(QStringLiteral("openPermissionSettings")); }));
        // The card must be idle again before the next request, otherwise the final check could
        // fail on account of this earlier action.
        QVERIFY(waitUntil([&] { return card.idle(); }));
        // A name that is no known permission starts nothing. The card is still idle immediately
        // afterwards, without any waiting.
        card.requestPermission(QStringLiteral("bogus"));
        QVERIFY(card.idle());
        service.dispose();
    }
};

// Runs with a core application: the event loop is there for timers and coroutines, but no display
// is needed. The moc file included below holds the meta-object code of the test class declared in
// this source file.
QTEST_GUILESS_MAIN(TestHostViewModels)
#include "tst_host_view_models.moc"
