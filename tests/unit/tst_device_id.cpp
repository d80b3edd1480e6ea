/*
 * Checks how typed device IDs are validated, formatted and reduced to digits. Validation is strict
 * and answers with a message for the user or nothing, while formatting accepts any text and groups
 * whatever digits it finds. The table rows feed both, and the pattern check covers the bare
 * nine-digit form without any spaces.
 */
#include "models/device_id.h"

#include <QTest>

namespace DeviceId = corvana::DeviceId;

class TestDeviceId : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void validate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("ownId");
        QTest::addColumn<QString>("expected");
        // Stands for no message; validate() below turns a missing message into the same default
        // string.
        const QString ok;
        const QString enter = QStringLiteral("Enter a nine-digit device ID.");
        const QString another = QStringLiteral("Use the ID of another device.");
        QTest::newRow("plain") << "123456789" << "" << ok;
        QTest::newRow("groups of three") << "123 456 789" << "" << ok;
        QTest::newRow("spaces around") << "  123456789  " << "" << ok;
        QTest::newRow("empty") << "" << "" << enter;
        QTest::newRow("only spaces") << "   " << "" << enter;
        QTest::newRow("hyphens") << "123-456-789" << "" << enter;
        QTest::newRow("leading zero") << "012345678" << "" << enter;
        QTest::newRow("eight digits") << "12345678" << "" << enter;
        QTest::newRow("ten digits") << "1234567890" << "" << enter;
        // These count as digits in Unicode, so a general digit test would let them through; only 0
        // to 9 are accepted.
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("١٢٣٤٥٦٧٨٩") << "" << enter;
        // Plain spaces are ignored, but other white space is not.
        QTest::newRow("tab separator") << "123\t456789" << "" << enter;
        QTest::newRow("own id") << "123456789" << "123456789" << another;
        QTest::newRow("own id with spaces") << "123 456 789" << "123456789" << another;
        QTest::newRow("other than own") << "987654321" << "123456789" << ok;
        // The text equals the own ID, but its form is checked first, so the message is about the
        // nine digits.
        QTest::newRow("invalid beats own") << "1234" << "1234" << enter;
    }
    void validate() {
        QFETCH(QString, text);
        QFETCH(QString, ownId);
        QFETCH(QString, expected);
        // An empty cell means that the own ID is not known, which skips the comparison with it.
        const auto own = ownId.isEmpty() ? std::nullopt : std::optional<QString>(ownId);
        QCOMPARE(DeviceId::validate(text, own).value_or(QString()), expected);
    }

    void format_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nine") << "123456789" << "123 456 789";
        QTest::newRow("five") << "12345" << "123 45";
        // Anything but a digit is dropped before grouping, so separators in odd places leave no
        // trace.
        QTest::newRow("mixed") << " 12-34 5 6x789" << "123 456 789";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("no digits") << "abc" << "";
        QTest::newRow("one") << "7" << "7";
    }
    void format() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(DeviceId::format(text), expected);
    }

    void digitsDropsEverythingElse() { QCOMPARE(DeviceId::digits(QStringLiteral("a1 2-3")), QStringLiteral("123")); }

    void pattern() {
        QVERIFY(DeviceId::matchesPattern(QStringLiteral("100000000")));
        // A regular expression ending in $ would accept this, since $ also matches before a final
        // newline; the pattern has to be anchored at the very end.
        QVERIFY(!DeviceId::matchesPattern(QStringLiteral("100000000\n")));
        QVERIFY(!DeviceId::matchesPattern(QStringLiteral(" 100000000")));
        QVERIFY(!DeviceId::matchesPattern(QStringLiteral("000000000")));
    }
};

QTEST_GUILESS_MAIN(TestDeviceId)
#include "tst_device_id.moc"
