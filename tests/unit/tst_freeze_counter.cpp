#include "platform/rtc/freeze_counter.h"

#include <QTest>

#include <vector>

using namespace corvana::rtc;
using namespace std::chrono_literals;

using Gaps = std::vector<int>; // milliseconds between decoded frames

Q_DECLARE_METATYPE(Gaps)

namespace {

// `count` gaps of `ms` each.
Gaps steady(int count, int ms) { return Gaps(size_t(count), ms); }

Gaps operator+(Gaps a, const Gaps& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

class TstFreezeCounter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freezes_data() {
        QTest::addColumn<Gaps>("gaps");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("totalMs");
        QTest::addColumn<int>("longestMs");

        QTest::newRow("steady 30 frames/s") << steady(60, 33) << 0 << 0 << 0;
        QTest::newRow("one frame late, under 150 ms") << steady(30, 33) + Gaps{140} + steady(10, 33) << 0 << 0 << 0;
        QTest::newRow("a 400 ms gap") << steady(30, 33) + Gaps{400} + steady(10, 33) << 1 << 400 << 400;
        QTest::newRow("two freezes")
            << steady(30, 33) + Gaps{200} + steady(30, 33) + Gaps{1200} + steady(5, 33) << 2 << 1400 << 1200;
        // At 5 frames/s a 400 ms gap is two frame intervals: slow, not frozen.
        QTest::newRow("slow stream, gap under three intervals") << steady(20, 200) + Gaps{400} << 0 << 0 << 0;
        QTest::newRow("slow stream, gap over three intervals") << steady(20, 200) + Gaps{700} << 1 << 700 << 700;
        // A freeze does not make the stream's interval longer: the next one still counts.
        QTest::newRow("back to back freezes") << steady(30, 33) + Gaps{500, 500} << 2 << 1000 << 500;
        QTest::newRow("the first gap has nothing to compare with") << Gaps{2000} + steady(10, 33) << 0 << 0 << 0;
    }

    void freezes() {
        QFETCH(Gaps, gaps);
        QFETCH(int, count);
        QFETCH(int, totalMs);
        QFETCH(int, longestMs);
        FreezeCounter counter;
        auto at = FreezeCounter::Clock::time_point{} + 1h;
        counter.frameDecoded(at);
        for (int gap : gaps) {
            at += std::chrono::milliseconds(gap);
            counter.frameDecoded(at);
        }
        QCOMPARE(counter.freezeCount(), count);
        QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(counter.totalFrozen()).count(), totalMs);
        QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(counter.longestFreeze()).count(), longestMs);
    }
};

QTEST_GUILESS_MAIN(TstFreezeCounter)
#include "tst_freeze_counter.moc"
