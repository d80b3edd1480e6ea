// How the signaling server counts connections and messages per network address.
#include "address_budget.h"
#include "address_limits.h"

#include <QTest>

using corvana::signal::AddressBudget;
using corvana::signal::AddressLimits;

// Times are passed in as milliseconds, so refilling and pruning are tested without waiting.
class TestServerAddressLimits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An IPv4 address counts by itself, also in its mapped IPv6 form, while IPv6 addresses are
    // grouped by their first 64 bits.
    void addressesCountAsOneSubscriber_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("same");
        QTest::newRow("one IPv4 address") << "203.0.113.7" << "203.0.113.7" << true;
        QTest::newRow("two IPv4 addresses") << "203.0.113.7" << "203.0.113.8" << false;
        QTest::newRow("IPv4 and its mapped IPv6 form") << "203.0.113.7" << "::ffff:203.0.113.7" << true;
        QTest::newRow("one IPv6 /64") << "2001:db8:1:2::1" << "2001:db8:1:2:ffff:ffff:ffff:ffff" << true;
        QTest::newRow("neighbouring IPv6 /64s") << "2001:db8:1:2::1" << "2001:db8:1:3::1" << false;
    }
    void addressesCountAsOneSubscriber() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, same);
        QCOMPARE(AddressLimits::keyOf(QHostAddress(first)) == AddressLimits::keyOf(QHostAddress(second)), same);
    }

    void connectionsAreCountedAndReleased() {
        // Two open connections are allowed. The other two numbers are large so that the message
        // budget cannot cause a refusal here.
        AddressLimits limits(2, 1000, 1000);
        const QString a = QStringLiteral("a"), b = QStringLiteral("b");
        QVERIFY(limits.admit(a, 1) && limits.admit(a, 2));
        QVERIFY(!limits.admit(a, 3));
        QVERIFY(limits.admit(b, 4)); // other addresses are not affected
        limits.release(a);
        QVERIFY(limits.admit(a, 5));
    }

    void oneBudgetForMessagesAndNewConnections() {
        AddressLimits limits(0, 1, 3); // 3 at once, one a second
        const QString a = QStringLiteral("a");
        // A connection limit of 0 refuses nothing, but admitting still spends one of the three
        // units. Two messages use up the rest, so the next message and the next connection both
        // fail.
        QVERIFY(limits.admit(a, 1000));
        QVERIFY(limits.allowMessage(a, 1000) && limits.allowMessage(a, 1000));
        QVERIFY(!limits.allowMessage(a, 1000));
        QVERIFY(!limits.admit(a, 1000));
        QVERIFY(limits.allowMessage(a, 2000)); // refilled by one
    }

    void idleAddressesAreForgottenOnlyWhenNothingIsLost() {
        AddressLimits limits(0, 1, 2);
        const QString a = QStringLiteral("a");
        QVERIFY(limits.admit(a, 1000));
        limits.release(a);
        // One of two units was spent at 1000, so by 1500 only half a unit is back. Forgetting the
        // address now would hand it a full budget early.
        limits.prune(1500);
        QCOMPARE(limits.addresses(), 1); // its budget has not refilled yet
        limits.prune(10000);
        QCOMPARE(limits.addresses(), 0);

        QVERIFY(limits.admit(a, 20000));
        // The budget has long refilled, but dropping the entry would lose the count of open
        // connections.
        limits.prune(100000);
        QCOMPARE(limits.addresses(), 1); // a connection is still open
    }

    void bindingBudgetOutlivesConnections() {
        AddressBudget budget(1.0 / 3600, 2);
        const QString a = QStringLiteral("a");
        QVERIFY(budget.allow(a, 1000) && budget.allow(a, 2000));
        QVERIFY(!budget.allow(a, 3000));
        // After a minute only about a sixtieth of a unit has refilled, so pruning must keep the
        // entry.
        budget.prune(60'000);
        QVERIFY(!budget.allow(a, 61'000)); // still spent a minute later
        QVERIFY(budget.allow(a, 2 * 3600 * 1000)); // an hour refills one binding
    }
};

QTEST_GUILESS_MAIN(TestServerAddressLimits)
#include "tst_server_address_limits.moc"
