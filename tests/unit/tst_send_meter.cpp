#include "platform/rtc/send_meter.h"

#include <QTest>

using namespace corvana::rtc;

namespace {

constexpr int media = SendMeter::mediaPayloadType;
constexpr int resend = 97;

// Offers `count` packets of `bytes` every `everyUs`, from `fromUs`; returns how many passed.
int offer(SendMeter& meter, int payloadType, int count, quint64 bytes, qint64 fromUs, qint64 everyUs) {
    int passed = 0;
    for (int i = 0; i < count; ++i) passed += meter.admit(payloadType, bytes, fromUs + i * everyUs) ? 1 : 0;
    return passed;
}

} // namespace

class TstSendMeter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mediaAlwaysPasses() {
        SendMeter meter;
        meter.setVideoBitrate(100'000);
        QCOMPARE(offer(meter, media, 1000, 1200, 1'000'000, 100), 1000);
        QCOMPARE(meter.bytesSent(), quint64(1000 * 1200));
        QCOMPARE(meter.retransmittedBytes(), quint64(0));
    }

    void resendsAreUnlimitedWithoutABitrate() {
        SendMeter meter;
        QCOMPARE(offer(meter, resend, 1000, 1200, 1'000'000, 100), 1000);
        QCOMPARE(meter.droppedRetransmissions(), quint64(0));
    }

    // 4 Mbit/s of video allows 1.2 Mbit/s of resends: 150 kB a second, plus the bucket's
    // quarter second at the start.
    void resendsBeyondTheBudgetAreDropped_data() {
        QTest::addColumn<qint64>("everyUs");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        // 1000 packets of 1000 bytes over one second: 8 Mbit/s asked for.
        QTest::newRow("asked for far beyond the budget") << qint64(1000) << 180 << 190;
        // 100 packets over one second: 0.8 Mbit/s, within the budget.
        QTest::newRow("within the budget") << qint64(10'000) << 100 << 100;
    }
    void resendsBeyondTheBudgetAreDropped() {
        QFETCH(qint64, everyUs);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        SendMeter meter;
        meter.setVideoBitrate(4'000'000);
        const int count = int(1'000'000 / everyUs);
        const int passed = offer(meter, resend, count, 1000, 5'000'000, everyUs);
        QVERIFY2(passed >= lowest && passed <= highest, qPrintable(QString::number(passed)));
        QCOMPARE(meter.droppedRetransmissions(), quint64(count - passed));
        QCOMPARE(meter.retransmittedBytes(), quint64(passed) * 1000);
        QCOMPARE(meter.bytesSent(), quint64(passed) * 1000);
    }

    // The budget follows the bitrate: a lower bitrate, fewer resends.
    void theBudgetFollowsTheBitrate() {
        SendMeter meter;
        meter.setVideoBitrate(4'000'000);
        const int before = offer(meter, resend, 1000, 1000, 1'000'000, 1000);
        meter.setVideoBitrate(1'000'000);
        const int after = offer(meter, resend, 1000, 1000, 2'000'000, 1000);
        QVERIFY2(after < before / 2, qPrintable(QStringLiteral("%1 then %2").arg(before).arg(after)));
    }
};

QTEST_GUILESS_MAIN(TstSendMeter)
#include "tst_send_meter.moc"
