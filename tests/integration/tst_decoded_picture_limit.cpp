// The viewer decodes pictures up to every real monitor's size and drops a stream that announces
// a larger one before it reaches the decoder.
#include "platform/rtc/gst_support.h"
#include "platform/rtc/receive_branch.h"
#include "platform/rtc/track_source.h"

#include <gst/gst.h>

#include <QTest>

using corvana::rtc::detail::isDecodablePictureSize;
using corvana::rtc::detail::ReceiveBranch;

// Checks the picture size limit at two levels: the bare predicate on pairs of numbers, then a
// whole pipeline that runs an encoded test stream through a ReceiveBranch. Both tests are
// data-driven, with a _data method supplying the rows that the method of the same name fetches.
// The pipeline test plays its stream to the end and stops the pipeline, and only then reads the
// frame count and the refused size from the branch's source.
class TstDecodedPictureLimit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { corvana::rtc::detail::ensureGstreamer(); }

    // The rows pin two separate limits: 8192 for either side and 8192 x 4608 = 37,748,736 pixels
    // for the area. 8192 x 8192 keeps to the side limit and fails on area alone, while 8193 x 16
    // is tiny and fails on its side alone.
    void decodableSizes_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("decodable");
        QTest::newRow("full HD") << 1920 << 1080 << true;
        QTest::newRow("8K UHD") << 7680 << 4320 << true;
        QTest::newRow("8K UHD portrait") << 4320 << 7680 << true;
        QTest::newRow("DCI 8K") << 8192 << 4320 << true;
        QTest::newRow("largest area") << 8192 << 4608 << true;
        QTest::newRow("one pixel") << 1 << 1 << true;
        QTest::newRow("too wide") << 8193 << 16 << false;
        QTest::newRow("too tall") << 16 << 8193 << false;
        QTest::newRow("square of the side") << 8192 << 8192 << false;
        QTest::newRow("just over the area") << 8192 << 4610 << false;
        QTest::newRow("no width") << 0 << 1080 << false;
        QTest::newRow("negative") << -1920 << 1080 << false;
    }
    void decodableSizes() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, decodable);
        QCOMPARE(isDecodablePictureSize(width, height), decodable);
    }

    // A real H.264 stream into the viewer's branch: a decodable one shows frames; one announcing
    // a picture wider than any monitor is refused and nothing of it is decoded.
    void streamIsDecodedOrRefused_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("640 x 360") << 640 << 360 << true;
        // Only 524,800 pixels in all, so it is the side of 8200 that gets this stream refused, not
        // its area.
        QTest::newRow("8200 x 64") << 8200 << 64 << false;
    }
    void streamIsDecodedOrRefused() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, decoded);
        const QByteArray description = QStringLiteral(
            "videotestsrc num-buffers=12 pattern=ball ! video/x-raw,width=%1,height=%2,framerate=30/1 ! "
            "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=4 ! rtph264pay pt=96 name=pay")
                                           .arg(width)
                                           .arg(height)
                                           .toLatin1();
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(description.constData(), &error);
        // gst_parse_launch can return a pipeline and still set an error, so both are checked.
        QVERIFY2(pipeline && !error, error ? error->message : "no pipeline");
        std::unique_ptr<ReceiveBranch> branch = ReceiveBranch::build(pipeline);
        GstElement* pay = gst_bin_get_by_name(GST_BIN(pipeline), "pay");
        GstPad* paySrc = gst_element_get_static_pad(pay, "src");
        QVERIFY(branch->linkVideoPad(paySrc));
        gst_object_unref(paySrc);
        gst_object_unref(pay);

        // The change to PLAYING may complete later, so only an outright failure counts here.
        QCOMPARE(gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE, false);
        // Every buffer has passed the branch once the end of the stream reaches the sink.
        GstBus* bus = gst_element_get_bus(pipeline);
        // The source ends after 12 buffers. An error message also ends the wait, and null comes
        // back only after 60 s without either.
        GstMessage* end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        QVERIFY2(end, "the stream did not end");
        // Judged only after the teardown, because a failing QVERIFY returns at once and would skip
        // the cleanup below. A refused stream has to end normally too, not with an error.
        const bool ended = GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
        gst_message_unref(end);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        // Both results are copied out while the branch still exists; the reset below destroys it.
        const quint64 frames = branch->source()->framesDecoded();
        const QSize refused = branch->source()->refusedPicture();
        branch.reset();
        gst_object_unref(pipeline);

        QVERIFY(ended);
        if (decoded) {
            QVERIFY(frames > 0);
            QVERIFY(refused.isEmpty());
        } else {
            QCOMPARE(frames, quint64(0));
            QCOMPARE(refused, QSize(width, height));
        }
    }
};

QTEST_GUILESS_MAIN(TstDecodedPictureLimit)
#include "tst_decoded_picture_limit.moc"
