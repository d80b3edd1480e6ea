// The screen capture feeding a sender's appsrc on a private Xvfb: pictures arrive as I420 of the
// monitor's size, stamped when they were taken and never closer together than the frame cap,
// also on a machine too busy to push each picture at once. The sender drops a picture that
// looks early, and on a screen that then stays still that picture was the last change. After a
// change one picture follows soon, before the once-a-second pictures of a still screen.
#include "platform/rtc/gst_support.h"
#include "platform/rtc/track_source.h"
#include "xvfb_screen.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace corvana;
using namespace corvana::rtc;
using namespace corvana::rtc::detail;
using corvana::testing::XvfbScreen;
using namespace std::chrono_literals;

namespace {

// The element's pipeline running time now; none before it has a clock.
GstClockTime runningTimeOf(GstElement* element) {
    GstClock* clock = gst_element_get_clock(element);
    if (!clock) return GST_CLOCK_TIME_NONE;
    const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(element);
    gst_object_unref(clock);
    return now;
}

struct Arrival {
    GstClockTime pts;
    GstClockTime arrivedAt; // the pipeline's running time when the sink saw it
};

struct Sink {
    std::mutex mutex;
    std::vector<Arrival> arrivals;
    CapsPtr caps;
    GstElement* element = nullptr;

    static GstPadProbeReturn probe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto* sink = static_cast<Sink*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        const GstClockTime now = runningTimeOf(sink->element);
        std::lock_guard lock(sink->mutex);
        sink->arrivals.push_back({GST_BUFFER_PTS(buffer), now});
        if (!sink->caps) sink->caps.reset(gst_pad_get_current_caps(pad));
        return GST_PAD_PROBE_OK;
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return arrivals.size();
    }
};

// appsrc ! fakesink, playing: the capture's consumer, noting each picture's stamp and arrival.
struct Receiver {
    GstPtr<GstElement> pipeline{
        gst_parse_launch("appsrc name=input ! fakesink name=output sync=false async=false", nullptr)};
    GstPtr<GstElement> appsrc;
    GstPtr<GstElement> output;
    Sink sink;

    ~Receiver() { stop(); }
    // Playing, with a clock: every picture from here on is stamped by the capture.
    bool start() {
        if (!pipeline) return false;
        appsrc.reset(gst_bin_get_by_name(GST_BIN(pipeline.get()), "input"));
        g_object_set(appsrc.get(), "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, nullptr);
        output.reset(gst_bin_get_by_name(GST_BIN(pipeline.get()), "output"));
        sink.element = output.get();
        GstPtr<GstPad> pad(gst_element_get_static_pad(output.get(), "sink"));
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, Sink::probe, &sink, nullptr);
        if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return false;
        return QTest::qWaitFor(
            [&] {
                GstState state = GST_STATE_NULL;
                gst_element_get_state(pipeline.get(), &state, nullptr, 0);
                return state == GST_STATE_PLAYING && GST_CLOCK_TIME_IS_VALID(runningTime());
            },
            10000);
    }
    void stop() {
        if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }
    GstClockTime runningTime() const { return runningTimeOf(output.get()); }
};

} // namespace

class TstCaptureSource : public QObject {
    Q_OBJECT
    std::unique_ptr<XvfbScreen> m_screen;

private Q_SLOTS:
    void initTestCase() {
        ensureGstreamer();
        m_screen = std::make_unique<XvfbScreen>(QSize(800, 600));
    }

    void picturesAreStampedWhenTakenAndPacedToTheCap() {
        Receiver receiver;
        QVERIFY(receiver.start());
        Sink& sink = receiver.sink;

        const QRect area(100, 50, 320, 240);
        auto capture = CaptureSource::start(CaptureSource::Options{m_screen->displayName(), area, 30}, {});
        capture->setConsumerFramerate(20);
        capture->setConsumer(receiver.appsrc.get());

        // Every core kept busy while the screen changes all the time: the capture thread is
        // often preempted between taking a picture and pushing it.
        std::atomic<bool> busy{true};
        std::vector<std::thread> burners;
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) {
            burners.emplace_back([&busy] {
                while (busy.load(std::memory_order_relaxed)) {
                }
            });
        }
        int colour = 0;
        while (sink.count() < 40) {
            m_screen->fill(area, colour++ % 2 ? QColor(230, 60, 40) : QColor(30, 90, 220));
            QTest::qWait(4);
            QVERIFY2(colour < 5000, "the capture stopped delivering");
        }
        busy = false;
        for (auto& t : burners) t.join();
        capture->setConsumer(nullptr);
        receiver.stop();

        std::lock_guard lock(sink.mutex);
        QVERIFY(sink.caps);
        GstVideoInfo info;
        QVERIFY(gst_video_info_from_caps(&info, sink.caps.get()));
        QCOMPARE(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_I420);
        QCOMPARE(GST_VIDEO_INFO_WIDTH(&info), area.width());
        QCOMPARE(GST_VIDEO_INFO_HEIGHT(&info), area.height());
        const GstClockTime interval = GST_SECOND / 20;
        const auto& a = sink.arrivals;
        QVERIFY(GST_CLOCK_TIME_IS_VALID(a[0].pts));
        for (size_t i = 1; i < a.size(); ++i) {
            QVERIFY(GST_CLOCK_TIME_IS_VALID(a[i].pts));
            QVERIFY2(a[i].pts <= a[i].arrivedAt, "a picture stamped after it arrived");
            // The sender passes a picture no more than a quarter interval early; the capture's
            // own spacing leaves a millisecond for reading the clock.
            const GstClockTime spacing = a[i].pts - a[i - 1].pts;
            QVERIFY2(a[i].pts > a[i - 1].pts && spacing + GST_MSECOND >= interval,
                     qPrintable(QStringLiteral("pictures %1 and %2 are %3 ms apart")
                                    .arg(i - 1)
                                    .arg(i)
                                    .arg(double(spacing) / 1e6)));
        }
        // The capture thread lets go of the display before the server goes.
        const auto stopped = capture->stop();
        QTRY_VERIFY_WITH_TIMEOUT(stopped.isSettled(), 10000);
    }

    // A still screen is sent once a second. After a change, one picture follows sooner, so that
    // a viewer missing the change's last packet learns of the gap without waiting a whole second.
    void aChangeIsFollowedByOnePictureBeforeTheKeepAlives() {
        Receiver receiver;
        QVERIFY(receiver.start());
        Sink& sink = receiver.sink;

        const QRect area(0, 0, 320, 240);
        m_screen->fill(area, QColor(20, 20, 20));
        auto capture = CaptureSource::start(CaptureSource::Options{m_screen->displayName(), area, 30}, {});
        capture->setConsumer(receiver.appsrc.get());
        // The first picture and its own follower are gone by the second keep-alive.
        QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 3, 10000);

        const GstClockTime changedAt = receiver.runningTime();
        m_screen->fill(QRect(10, 10, 40, 20), QColor(240, 240, 240));
        std::vector<GstClockTime> after;
        QVERIFY(QTest::qWaitFor(
            [&] {
                std::lock_guard lock(sink.mutex);
                after.clear();
                for (const Arrival& a : sink.arrivals) {
                    if (a.pts >= changedAt) after.push_back(a.pts);
                }
                return after.size() >= 3;
            },
            15000));
        capture->setConsumer(nullptr);
        receiver.stop();

        const double follower = double(after[1] - after[0]) / 1e6;
        const double keepAlive = double(after[2] - after[1]) / 1e6;
        const QString gaps = QStringLiteral("%1 ms, then %2 ms").arg(follower).arg(keepAlive);
        // Never sooner than the follower's delay (nothing changed in between), and well before the
        // next picture of a still screen.
        QVERIFY2(follower >= 299 && follower < keepAlive * 0.75, qPrintable(gaps));
        const auto stopped = capture->stop();
        QTRY_VERIFY_WITH_TIMEOUT(stopped.isSettled(), 10000);
    }
};

QTEST_MAIN(TstCaptureSource)
#include "tst_capture_source.moc"
