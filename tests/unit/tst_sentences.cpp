/*
 * Checks the wording of the user-facing sentences and labels built by the functions in S. Plural
 * forms and fixed sentences are compared as whole strings, so separators and punctuation count
 * too. The label tests feed a state name or an error message through a mapping function and
 * include inputs that fall through to its default. For error messages the rows also fix the order
 * in which the rules are tried, because one message can fit several of them.
 */
#include "l10n/sentences.h"

#include <QTest>

using namespace corvana;

class TstSentences : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Only a count of exactly 1 takes the singular, so 0 is tested beside the larger numbers.
    void plurals_data() {
        QTest::addColumn<QString>("builder");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("imported 0 is plural") << "imported" << qint64(0) << "Imported 0 devices.";
        QTest::newRow("imported 1 is singular") << "imported" << qint64(1) << "Imported 1 device.";
        QTest::newRow("imported 2 is plural") << "imported" << qint64(2) << "Imported 2 devices.";
        QTest::newRow("previous 1 is singular") << "previousCount" << qint64(1) << "Connected 1 time before";
        QTest::newRow("previous 3 is plural") << "previousCount" << qint64(3) << "Connected 3 times before";
        QTest::newRow("previous 0 is plural") << "previousCount" << qint64(0) << "Connected 0 times before";
    }
    void plurals() {
        QFETCH(QString, builder);
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        // Any builder name other than "imported" selects previousCount, so a row for a third
        // sentence needs a new branch here.
        QCOMPARE(builder == "imported" ? S::imported(count) : S::previousCount(count), expected);
    }

    void fixedSentences() {
        // The duration arrives as finished text, so summary only joins its parts with the
        // separator.
        QCOMPARE(S::summary("Office PC", "01:05", "Relayed"), QString("Session ended · Office PC · 01:05 · Relayed"));
        // The ID goes in exactly as given, without regrouping.
        QCOMPARE(S::connectTo("123456789"), QString("Connect to 123456789"));
        QCOMPARE(S::connectTo("123 456 789"), QString("Connect to 123 456 789"));
        QCOMPARE(S::version("1.2.0", "42"), QString("Version 1.2.0 · Build 42"));
        QCOMPARE(S::pingCounts(3, 2), QString("Input channel · Pings received: 3 · Pongs received: 2"));
    }

    // "Ready" is both the label of idle and the fallback, so a mistyped phase name shows as Ready
    // and raises no error.
    void phaseLabel_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("label");
        QTest::newRow("requesting") << "requesting" << "Waiting for host to accept";
        QTest::newRow("awaitingApproval") << "awaitingApproval" << "Incoming connection";
        QTest::newRow("selectingScreen") << "selectingScreen" << "Choose a monitor";
        QTest::newRow("negotiating") << "negotiating" << "Connecting";
        QTest::newRow("connected") << "connected" << "Connected";
        QTest::newRow("disconnecting") << "disconnecting" << "Disconnecting…";
        QTest::newRow("idle") << "idle" << "Ready";
        // The match is case-sensitive: "Connected" with a capital is not the phase "connected" and
        // gets the fallback.
        QTest::newRow("compared exactly") << "Connected" << "Ready";
        QTest::newRow("unknown") << "somethingElse" << "Ready";
    }
    void phaseLabel() {
        QFETCH(QString, phase);
        QFETCH(QString, label);
        QCOMPARE(S::phaseLabel(phase), label);
    }

    // Rules are tried in this order: password together with incorrect, locked, declined or
    // rejected, offline, timed out or timeout. The first that fits gives the label, and a message
    // that fits none becomes "Connection failed".
    void errorLabel_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("label");
        QTest::newRow("wrong password") << "The password is incorrect." << "Wrong password";
        // Case is ignored and other words may stand between the two that are looked for.
        QTest::newRow("wrong password any case") << "PASSWORD was InCoRrEcT" << "Wrong password";
        // One of the two words is not enough, as this row and the next show; both end at the
        // default.
        QTest::newRow("password without incorrect") << "Enter the password." << "Connection failed";
        QTest::newRow("incorrect without password") << "Incorrect request." << "Connection failed";
        QTest::newRow("locked") << "Too many attempts; the host is locked." << "Temporarily locked";
        QTest::newRow("locked wins over declined") << "Locked and declined." << "Temporarily locked";
        // Fits the password rule and the locked rule. The password rule is tried first, so the
        // label is "Wrong password".
        QTest::newRow("password rule wins over locked") << "Incorrect password, now locked" << "Wrong password";
        QTest::newRow("declined") << "The host declined the request." << "Declined";
        QTest::newRow("rejected") << "Request REJECTED." << "Declined";
        QTest::newRow("offline") << "The device is offline." << "Device offline";
        QTest::newRow("declined before offline") << "Declined while offline" << "Declined";
        QTest::newRow("timed out") << "The request timed out." << "Timed out";
        QTest::newRow("timeout") << "Negotiation Timeout" << "Timed out";
        // The order of the rules decides, not the order of the words. Moving the timeout rule
        // ahead of the offline rule would change this label.
        QTest::newRow("offline before timeout") << "offline after timeout" << "Device offline";
        QTest::newRow("anything else") << "Something broke." << "Connection failed";
        QTest::newRow("empty") << "" << "Connection failed";
    }
    void errorLabel() {
        QFETCH(QString, message);
        QFETCH(QString, label);
        QCOMPARE(S::errorLabel(message), label);
    }

    // Unlike errorLabel, this maps whole status names. An unknown status reads "Offline", the same
    // as disconnected, so it never looks like a working connection.
    void signalingStatusLabel_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::newRow("connected") << "connected" << "Online";
        QTest::newRow("connecting") << "connecting" << "Connecting";
        QTest::newRow("registering") << "registering" << "Registering";
        QTest::newRow("reconnecting") << "reconnecting" << "Reconnecting";
        QTest::newRow("disconnected") << "disconnected" << "Offline";
        QTest::newRow("unknown") << "other" << "Offline";
    }
    void signalingStatusLabel() {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QCOMPARE(S::signalingStatusLabel(status), label);
    }

    void routeLabel_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("label");
        QTest::newRow("direct") << "direct" << "Direct";
        QTest::newRow("relayed") << "relayed" << "Relayed";
        QTest::newRow("unknown") << "unknown" << "Route unavailable";
    }
    void routeLabel() {
        QFETCH(QString, route);
        QFETCH(QString, label);
        QCOMPARE(S::routeLabel(route), label);
    }
};

// Runs without any application object, so the functions in S must not come to need one, for
// example through an event loop.
QTEST_APPLESS_MAIN(TstSentences)
#include "tst_sentences.moc"
