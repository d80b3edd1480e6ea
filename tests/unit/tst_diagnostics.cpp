/*
 * Checks the diagnostics report that is put on the clipboard and the notice shown afterwards. Each
 * case fills a set of sources, runs the copy task to its end and then looks at the text the
 * clipboard received. A recording clipboard stands in for the real one except in one case, and can
 * be told to fail.
 */
#include "platform/clipboard.h"
#include "services/records/diagnostics_service.h"
#include "task_runner.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

using namespace corvana;
using corvana::testing::runTask;

namespace {

class RecordingClipboard final : public Clipboard {
public:
    QString text;
    bool fail = false;
    // Not a coroutine itself: it passes the text to store(), which takes it by value, so the
    // coroutine owns its copy and does not depend on the caller's string.
    QCoro::Task<> setText(const QString& value) override { return store(this, value); }

private:
    static QCoro::Task<> store(RecordingClipboard* self, QString value) {
        // Thrown inside a coroutine, so the exception is kept in the task and reaches whoever
        // awaits it, not the caller of setText().
        if (self->fail) throw std::runtime_error("clipboard busy");
        self->text = value;
        co_return;
    }
};

QCoro::Task<PackageInfo> package() { co_return PackageInfo{QStringLiteral("1.2.3"), QStringLiteral("45")}; }
QCoro::Task<PackageInfo> noPackage() {
    throw std::runtime_error("no package info");
    // Never reached, but the co_return makes this function a coroutine. Without it the exception
    // would leave the call itself instead of the awaited task.
    co_return PackageInfo{};
}

// A complete set of values; the cases below change only the field they are about.
DiagnosticsSources sources(QStringList events = {}) {
    DiagnosticsSources s;
    s.signalingStatus = QStringLiteral("connected");
    s.sessionPhase = QStringLiteral("idle");
    s.logLevel = QStringLiteral("info");
    s.events = std::move(events);
    s.transportScheme = QStringLiteral("wss");
    s.packageInfo = &package;
    return s;
}

// The newline belongs to the line: a report without events ends with it, and events start right
// after it.
const QString exclusion = QStringLiteral("Credentials, IDs, server host/path/query, SDP, screen content and input are excluded.\n");

} // namespace

class TestDiagnostics : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportWithoutEventsEndsWithTheExclusionLine() {
        RecordingClipboard clipboard;
        QCOMPARE(runTask(copyDiagnostics(sources(), clipboard)),
                 QStringLiteral("Diagnostics copied. Passwords, device IDs and TURN credentials are excluded."));
        // Compares the whole text, so the order of the lines counts, and the OS line ties this
        // case to Linux.
        QCOMPARE(clipboard.text, QStringLiteral("Corvana 1.2.3+45\nOS: linux\nSignaling: connected\nSession: idle\n"
                                                "Transport: wss\nUI log level: info\n") +
                                     exclusion);
    }

    void eventsFollowOnePerLine() {
        RecordingClipboard clipboard;
        runTask(copyDiagnostics(sources({"signaling.connected", "page.home"}), clipboard));
        // Events are joined by newlines, with none after the last one.
        QVERIFY(clipboard.text.endsWith(exclusion + QStringLiteral("signaling.connected\npage.home")));
    }

    // A failing package lookup must not stop the report: both parts read unavailable. A missing
    // log level is reported as warning.
    void unavailablePackageAndPreferences() {
        RecordingClipboard clipboard;
        DiagnosticsSources s = sources();
        s.packageInfo = &noPackage;
        s.logLevel.reset();
        runTask(copyDiagnostics(s, clipboard));
        QVERIFY(clipboard.text.startsWith(QStringLiteral("Corvana unavailable+unavailable\n")));
        QVERIFY(clipboard.text.contains(QStringLiteral("\nUI log level: warning\n")));
    }

    void aClipboardFailureGivesTheFailureNotice() {
        RecordingClipboard clipboard;
        clipboard.fail = true;
        QCOMPARE(runTask(copyDiagnostics(sources(), clipboard)),
                 QStringLiteral("Diagnostics could not be copied. Please try again."));
    }

    // Goes through the real clipboard, so it replaces what the clipboard held before.
    void theQtClipboardHoldsTheReport() {
        QtClipboard clipboard;
        QCOMPARE(runTask(copyDiagnostics(sources(), clipboard)), DiagnosticsNotice::copied);
        QVERIFY(QGuiApplication::clipboard()->text().endsWith(exclusion));
    }

    void packageInfoComesFromTheBuild() {
        const PackageInfo info = currentPackageInfo();
        QVERIFY(!info.version.isEmpty());
        QVERIFY(!info.buildNumber.isEmpty());
    }
};

// The Qt clipboard needs a GUI application object, so the main without a GUI would not do here.
QTEST_MAIN(TestDiagnostics)
#include "tst_diagnostics.moc"
