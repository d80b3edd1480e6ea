/*
 * Checks the generation of session passwords and the guard that judges the candidates sent by a
 * peer. SessionPassword draws characters from its alphabet through a replaceable random function,
 * which lets one test predict the result. PasswordGuard counts wrong candidates and locks for a
 * time after the fifth. Most guard tests give it a fake clock and move the time by hand, so the
 * lockout's start, rounding and end are checked exactly.
 */
#include "services/session/password_guard.h"
#include "services/session/session_password.h"

#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

using corvana::PasswordDecision;
using corvana::PasswordGuard;
using corvana::SessionPassword;
using nlohmann::json;

namespace {
const QString kPassword = QStringLiteral("Abcdefgh2345");

// Holds the time in milliseconds. The function returned by clock() keeps a pointer to this object,
// so a FakeClock must be declared before the guard that uses it and must not be moved.
struct FakeClock {
    std::int64_t now = 1'700'000'000'000;
    PasswordGuard::Clock clock() {
        return [this] { return now; };
    }
};

// These helpers build the full expected decision, so the reason and the wait are compared too. The
// wait is 0 unless the guard is locked.
PasswordDecision invalid() { return {false, QStringLiteral("invalid_password"), 0}; }
PasswordDecision valid() { return {true, QStringLiteral("valid"), 0}; }
PasswordDecision locked(int seconds) { return {false, QStringLiteral("locked_out"), seconds}; }
} // namespace

namespace QTest {
// Lets a failing QCOMPARE print both decisions. QTest frees the text with delete[], which is why
// it comes from qstrdup.
template <>
char* toString(const PasswordDecision& d) {
    return qstrdup(QStringLiteral("{%1, %2, %3}").arg(d.allowed).arg(d.reason).arg(d.retryAfterSeconds).toUtf8());
}
} // namespace QTest

class TestSessionPassword : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void generatedPasswordsUseTheAlphabet() {
        SessionPassword password;
        QSet<QChar> seen;
        for (int i = 0; i < 400; ++i) {
            password.regenerate();
            QCOMPARE(password.value().size(), 12);
            for (QChar c : password.value()) {
                QVERIFY2(SessionPassword::alphabet.contains(c), qPrintable(password.value()));
                seen.insert(c);
            }
        }
        QCOMPARE(SessionPassword::alphabet.size(), 57);
        for (QChar excluded : QStringLiteral("IOl01")) QVERIFY(!seen.contains(excluded));
        // 4800 uniform draws over 57 characters reach every one of them.
        QCOMPARE(seen.size(), 57);
    }

    void drawsIndexTheAlphabet() {
        int calls = 0;
        SessionPassword password([&](quint32 bound) {
            // QCOMPARE contains a bare return, which would not compile in a lambda that returns a
            // number, so it sits in an inner void lambda.
            [&] { QCOMPARE(bound, 57u); }();
            return static_cast<quint32>(calls++ % 57);
        });
        QCOMPARE(password.value(), QStringLiteral("ABCDEFGHJKLM"));
    }

    void secureDrawStaysBelowBound() {
        for (int i = 0; i < 1000; ++i) QVERIFY(SessionPassword::secureRandomBelow(57) < 57);
    }

    void regenerateNotifies() {
        SessionPassword password;
        // Attached after construction, so it counts only the signal from regenerate.
        QSignalSpy spy(&password, &SessionPassword::changed);
        const QString before = password.value();
        password.regenerate();
        QCOMPARE(spy.count(), 1);
        QVERIFY(password.value() != before);
    }

    void fourWrongThenRightResets() {
        FakeClock time;
        PasswordGuard guard(time.clock());
        for (int i = 0; i < 4; ++i) QCOMPARE(guard.check(json("wrong"), kPassword), invalid());
        // A right password must clear the count. Without that, the first wrong candidate of the
        // next round would be the fifth and would lock.
        QCOMPARE(guard.check(json(kPassword.toStdString()), kPassword), valid());
        for (int i = 0; i < 4; ++i) QCOMPARE(guard.check(json("wrong"), kPassword), invalid());
        QCOMPARE(guard.check(json(kPassword.toStdString()), kPassword), valid());
    }

    // The lockout lasts 300,000 ms. The remaining time is rounded up to whole seconds, so a locked
    // guard never reports 0 seconds left.
    void fifthWrongLocksAndRoundsUp() {
        FakeClock time;
        PasswordGuard guard(time.clock());
        for (int i = 0; i < 4; ++i) QCOMPARE(guard.check(json("wrong"), kPassword), invalid());
        QCOMPARE(guard.check(json("wrong"), kPassword), locked(300));
        // 299.999 s are left, which rounds up to 300. The right password is refused as well while
        // the lock holds.
        time.now += 1;
        QCOMPARE(guard.check(json(kPassword.toStdString()), kPassword), locked(300));
        time.now += 299'799 - 1; // 0.201 s left
        QCOMPARE(guard.check(json(kPassword.toStdString()), kPassword), locked(1));
        time.now += 200; // 1 ms left
        QCOMPARE(guard.check(json("wrong"), kPassword), locked(1));
        time.now += 1; // over
        // Once the lock ends the count starts again: this is the first wrong candidate, the loop
        // adds three, and the next one is the fifth and locks.
        QCOMPARE(guard.check(json("wrong"), kPassword), invalid());
        for (int i = 0; i < 3; ++i) QCOMPARE(guard.check(json("wrong"), kPassword), invalid());
        QCOMPARE(guard.check(json("wrong"), kPassword), locked(300));
    }

    void rightPasswordAfterLockoutExpiry() {
        FakeClock time;
        PasswordGuard guard(time.clock());
        // A candidate that is not a string counts as a wrong attempt just like wrong text.
        for (int i = 0; i < 5; ++i) guard.check(json(nullptr), kPassword);
        time.now += 300'000;
        QCOMPARE(guard.check(json(kPassword.toStdString()), kPassword), valid());
    }

    void candidatesThatNeverMatch_data() {
        QTest::addColumn<QString>("candidate"); // JSON text
        QTest::newRow("number") << "12";
        QTest::newRow("null") << "null";
        QTest::newRow("bool") << "true";
        QTest::newRow("array") << "[\"Abcdefgh2345\"]";
        QTest::newRow("object") << "{\"p\":\"Abcdefgh2345\"}";
        QTest::newRow("empty") << "\"\"";
        QTest::newRow("prefix") << "\"Abcdefgh234\"";
        QTest::newRow("extension") << "\"Abcdefgh23456\"";
        QTest::newRow("case") << "\"abcdefgh2345\"";
        // Decodes to 13 characters ending in NUL. A comparison that stopped at the NUL would take
        // it for the right password.
        QTest::newRow("nul padded") << "\"Abcdefgh2345\\u0000\"";
        QTest::newRow("too long") << QStringLiteral("\"%1\"").arg(QString(129, u'A'));
    }
    void candidatesThatNeverMatch() {
        QFETCH(QString, candidate);
        FakeClock time;
        PasswordGuard guard(time.clock());
        // The guard is new for every row, so the answer is an ordinary wrong attempt and never a
        // lockout.
        QCOMPARE(guard.check(json::parse(candidate.toStdString()), kPassword), invalid());
    }

    void longestAllowedCandidateCanMatch() {
        const QString expected(128, u'x');
        QVERIFY(PasswordGuard::matches(json(expected.toStdString()), expected));
        // One character past the limit is refused even though candidate and password are equal.
        const QString tooLong(129, u'x');
        QVERIFY(!PasswordGuard::matches(json(tooLong.toStdString()), tooLong));
    }

    void lockedCheckDoesNotExamineCandidate() {
        FakeClock time;
        PasswordGuard guard(time.clock());
        for (int i = 0; i < 5; ++i) guard.check(json("x"), kPassword);
        // 100 of the 300 seconds have passed. Right and wrong candidates get the same answer, so a
        // locked guard does not reveal which was right, and asking does not lengthen the lock.
        time.now += 100'000;
        QCOMPARE(guard.check(json(kPassword.toStdString()), kPassword), locked(200));
        QCOMPARE(guard.check(json("x"), kPassword), locked(200));
    }

    void systemClockGuardWorks() {
        PasswordGuard guard;
        QCOMPARE(guard.check(json(kPassword.toStdString()), kPassword), valid());
    }
};

QTEST_GUILESS_MAIN(TestSessionPassword)
#include "tst_session_password.moc"
