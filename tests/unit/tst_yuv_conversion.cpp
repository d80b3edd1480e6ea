// The screen's BGRx pictures become the encoder's I420 and decoded I420 becomes RGB without a
// videoconvert stage: colours must survive the round trip, odd sizes and padded rows must keep
// every pixel, and a decoded frame is read with the colour matrix and range it is marked with.
// A frame converted in two halves on two threads is the same as one converted whole.
#include "platform/rtc/gst_support.h"
#include "platform/rtc/row_splitter.h"
#include "platform/rtc/yuv_conversion.h"

#include <QTest>

#include <libyuv/scale_argb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace corvana::rtc::detail;
using namespace std::chrono_literals;

namespace {

// Paints a picture whose left half is one colour and right half another, so a row that slips
// sideways or a swapped half shows up as the wrong colour at a corner. The buffer is filled with
// 0xee first and only the pixel bytes are overwritten, so a converter that reads into the row
// padding picks up a value that is in neither colour.
std::vector<unsigned char> bgrxPicture(int width, int height, qsizetype bytesPerLine, QColor left, QColor right) {
    std::vector<unsigned char> pixels(size_t(bytesPerLine * height), 0xee); // padding stays garbage
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // An odd width gives the middle column to the left: at width 7, columns 0 to 3 are
            // left and 4 to 6 right. At width 1 the only column is left, and the right colour
            // never appears.
            const QColor c = x < (width + 1) / 2 ? left : right;
            unsigned char* p = pixels.data() + y * bytesPerLine + x * 4;
            p[0] = uchar(c.blue());
            p[1] = uchar(c.green());
            p[2] = uchar(c.red());
            // The x byte carries no colour, and near() does not compare it.
            p[3] = 0;
        }
    }
    return pixels;
}

// Converts to I420 and back through the product's two functions.
QImage roundTrip(const std::vector<unsigned char>& pixels, qsizetype bytesPerLine, int width, int height) {
    // One layout, taken from these caps, serves all steps: it sizes the buffer, tells
    // convertBgrxRows where the planes lie and describes the frame that is read back. The frame
    // rate of 30 has no part in the conversion.
    CapsPtr caps(i420CapsFor(width, height, 30));
    GstVideoInfo layout;
    if (!gst_video_info_from_caps(&layout, caps.get())) return {};
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&layout), nullptr);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return {};
    convertBgrxRows(pixels.data(), bytesPerLine, layout, map.data, 0, height);
    // The write mapping has to end before the same buffer is mapped again as a frame for reading.
    gst_buffer_unmap(buffer, &map);
    GstVideoFrame frame;
    QImage image;
    if (gst_video_frame_map(&frame, &layout, buffer, GST_MAP_READ)) {
        // The image is used by the callers after the frame is unmapped and the buffer released, so
        // rgbFromI420 has to return pixels that do not point into the frame. If the mapping fails
        // the image stays null, and the callers' size checks report it.
        image = rgbFromI420(frame);
        gst_video_frame_unmap(&frame);
    }
    gst_buffer_unref(buffer);
    return image;
}

// Compares channel by channel, with the tolerance included, and ignores alpha. With tolerance 3,
// red 230 against 233 passes and 230 against 234 fails, however close the other two channels are.
bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// Qt Test runs each test slot once for every row of the slot with the same name ending in _data.
// The tests share no members: each builds its own caps, frames and splitter, so they can be run
// alone or in any order once initTestCase has run.
class TstYuvConversion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test, because the tests use GStreamer caps, buffers and frames
    // straight away.
    void initTestCase() { ensureGstreamer(); }

    void coloursSurviveTheRoundTrip_data() {
        QTest::addColumn<QColor>("colour");
        QTest::newRow("black") << QColor(0, 0, 0);
        QTest::newRow("white") << QColor(255, 255, 255);
        QTest::newRow("mid grey") << QColor(128, 128, 128);
        QTest::newRow("red") << QColor(230, 60, 40);
        QTest::newRow("blue") << QColor(30, 90, 220);
        QTest::newRow("green") << QColor(20, 200, 60);
        QTest::newRow("pale yellow") << QColor(250, 240, 170);
    }
    // Both halves get the same colour, so pixels that share chroma agree and any difference comes
    // from the conversion itself. The tolerance of 3 leaves room for rounding to 8 bits in both
    // directions.
    void coloursSurviveTheRoundTrip() {
        QFETCH(QColor, colour);
        const auto pixels = bgrxPicture(64, 32, 64 * 4, colour, colour);
        const QImage image = roundTrip(pixels, 64 * 4, 64, 32);
        QCOMPARE(image.size(), QSize(64, 32));
        QCOMPARE(image.format(), QImage::Format_RGB32);
        // The first pixel, the last pixel and one at odd coordinates: (17, 9) is the far corner of
        // the 2 x 2 block that takes its chroma from one sample.
        for (QPoint p : {QPoint(0, 0), QPoint(63, 31), QPoint(17, 9)}) {
            QVERIFY2(near(image.pixelColor(p), colour, 3),
                     qPrintable(QStringLiteral("%1 became %2").arg(colour.name(), image.pixelColor(p).name())));
        }
    }

    void oddSizesAndPaddedRowsKeepEveryPixel_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("padding");
        // Both sides are odd and the rows padded: 7 pixels take 28 bytes, and 12 more make a row
        // of 40. The chroma planes must round up to 4 x 3 samples, or the last column and row
        // would have no colour.
        QTest::newRow("7 x 5, padded") << 7 << 5 << 12;
        QTest::newRow("1 x 1") << 1 << 1 << 0;
        QTest::newRow("1366 x 768") << 1366 << 768 << 0;
        QTest::newRow("1921 x 1081, padded") << 1921 << 1081 << 60;
    }
    void oddSizesAndPaddedRowsKeepEveryPixel() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, padding);
        const qsizetype bytesPerLine = qsizetype(width) * 4 + padding;
        const QColor red(230, 60, 40), blue(30, 90, 220);
        const auto pixels = bgrxPicture(width, height, bytesPerLine, red, blue);
        const QImage image = roundTrip(pixels, bytesPerLine, width, height);
        QCOMPARE(image.size(), QSize(width, height));
        // Corners only: next to the edge between the halves, shared chroma blends them.
        QVERIFY(near(image.pixelColor(0, 0), red, 3));
        QVERIFY(near(image.pixelColor(0, height - 1), red, 3));
        // A picture 1 pixel wide has no right half, and at width 2 the blue column would share its
        // chroma with the red one. From width 3 on, the last column no longer shares a chroma
        // sample with the left half: at width 7 the halves meet between columns 3 and 4, and
        // column 6 has a chroma column to itself.
        if (width > 2) {
            QVERIFY(near(image.pixelColor(width - 1, 0), blue, 3));
            QVERIFY(near(image.pixelColor(width - 1, height - 1), blue, 3));
        }
    }

    void convertingChangedRowsEqualsConvertingAll_data() {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("bottom");
        QTest::newRow("even rows") << 40 << 60;
        // Each chroma row covers two picture rows, so both ends of 41 to 59 cut through a pair.
        // Row 41 shares chroma with the unchanged row 40, and row 58 with row 59, which lies
        // outside the range.
        QTest::newRow("odd top, odd bottom") << 41 << 59;
        QTest::newRow("one row") << 77 << 78;
        // With 101 rows, row 100 has no partner and its chroma comes from that row alone.
        QTest::newRow("the last row of an odd height") << 100 << 101;
        QTest::newRow("all") << 0 << 101;
        // Bounds beyond the picture must be cut to it, without overflow when the bottom is the
        // largest int.
        QTest::newRow("all, asked past the last row") << -3 << std::numeric_limits<int>::max();
    }
    // Converts the old picture whole, then only the changed rows of the new one over it, and
    // expects the same bytes as converting the new picture whole. Rows outside the range are alike
    // in both pictures, so a difference means that a luma row or a shared chroma row was left
    // stale or was computed from the wrong rows.
    void convertingChangedRowsEqualsConvertingAll() {
        QFETCH(int, top);
        QFETCH(int, bottom);
        const int width = 50, height = 101;
        const qsizetype bytesPerLine = width * 4;
        auto before = bgrxPicture(width, height, bytesPerLine, QColor(230, 60, 40), QColor(30, 90, 220));
        auto after = before;
        // The range is cut to the picture here, since this loop indexes the pixels directly;
        // convertBgrxRows below gets the bounds uncut. For -3 and the largest int the loop runs
        // over rows 0 to 100.
        for (int y = std::max(0, top); y < std::min(height, bottom); ++y) {
            // Offset 1 within a pixel is green, which feeds luma and both chroma planes, so all
            // three have to be updated. The value varies by column and row and wraps at 256: x =
            // 49, y = 77 gives 322, stored as 66.
            for (int x = 0; x < width; ++x) after[size_t(y * bytesPerLine + x * 4 + 1)] = uchar(x * 5 + y);
        }
        CapsPtr caps(i420CapsFor(width, height, 30));
        GstVideoInfo layout;
        QVERIFY(gst_video_info_from_caps(&layout, caps.get()));
        // Both vectors start as zeros, so bytes that no conversion writes, such as row padding,
        // are equal in the final comparison.
        std::vector<unsigned char> updated(GST_VIDEO_INFO_SIZE(&layout)), expected(GST_VIDEO_INFO_SIZE(&layout));
        convertBgrxRows(before.data(), bytesPerLine, layout, updated.data(), 0, height);
        convertBgrxRows(after.data(), bytesPerLine, layout, updated.data(), top, bottom);
        convertBgrxRows(after.data(), bytesPerLine, layout, expected.data(), 0, height);
        QVERIFY(updated == expected);
    }

    // The converter's output is only read back in the right colours if its caps name the matrix
    // and range it was made with: BT.601 with luma from 16 to 235. The frame rate asked for must
    // also arrive in the caps.
    void encoderIsToldTheMatrixUsed() {
        CapsPtr caps(i420CapsFor(640, 360, 30));
        GstVideoInfo info;
        QVERIFY(gst_video_info_from_caps(&info, caps.get()));
        QCOMPARE(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_I420);
        QCOMPARE(info.colorimetry.matrix, GST_VIDEO_COLOR_MATRIX_BT601);
        QCOMPARE(info.colorimetry.range, GST_VIDEO_COLOR_RANGE_16_235);
        QCOMPARE(GST_VIDEO_INFO_FPS_N(&info), 30);
    }

    void decodedFramesAreReadWithTheirOwnMatrix_data() {
        QTest::addColumn<QString>("colorimetry");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("u");
        QTest::addColumn<int>("v");
        QTest::addColumn<QColor>("expected");
        QTest::addColumn<int>("tolerance");
        // libyuv's fixed-point BT.709 coefficients land up to a dozen levels off; read with the
        // wrong matrix or range every row is off by 14 levels or more.
        QTest::newRow("BT.601 red") << "bt601" << 81 << 90 << 240 << QColor(255, 0, 0) << 4;
        QTest::newRow("BT.601 green") << "bt601" << 145 << 54 << 34 << QColor(0, 255, 0) << 4;
        QTest::newRow("BT.709 red") << "bt709" << 63 << 102 << 240 << QColor(255, 0, 0) << 12;
        QTest::newRow("BT.709 green") << "bt709" << 173 << 42 << 26 << QColor(0, 255, 0) << 12;
        // The colorimetry string is range:matrix:transfer:primaries; here range 1 is full, matrix
        // 4 is BT.601, and the last two are unknown. Chroma of 128 is neutral, so in full range
        // the luma 200 is the grey level itself.
        QTest::newRow("full-range BT.601 light grey") << "1:4:0:0" << 200 << 128 << 128 << QColor(200, 200, 200) << 4;
        // The same samples in limited range are stretched: (200 - 16) * 255 / 219 is about 214.
        // This row and the one above differ only in the marking.
        QTest::newRow("limited-range BT.601 light grey") << "bt601" << 200 << 128 << 128 << QColor(214, 214, 214) << 4;
    }
    // Leaves convertBgrxRows out and writes the samples straight into the planes, so the result
    // depends only on how rgbFromI420 reads the frame's colorimetry.
    void decodedFramesAreReadWithTheirOwnMatrix() {
        QFETCH(QString, colorimetry);
        QFETCH(int, y);
        QFETCH(int, u);
        QFETCH(int, v);
        QFETCH(QColor, expected);
        QFETCH(int, tolerance);
        const QByteArray description =
            QStringLiteral("video/x-raw,format=I420,width=16,height=8,colorimetry=%1").arg(colorimetry).toUtf8();
        CapsPtr caps(gst_caps_from_string(description.constData()));
        GstVideoInfo info;
        QVERIFY(gst_video_info_from_caps(&info, caps.get()));
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
        GstVideoFrame frame;
        // Mapped for both, because the planes are filled and then converted under the same
        // mapping.
        QVERIFY(gst_video_frame_map(&frame, &info, buffer, GST_MAP_READWRITE));
        const int values[3] = {y, u, v};
        for (int plane = 0; plane < 3; ++plane) {
            auto* data = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
            // A frame 8 rows high has 4 rows in each chroma plane. The memset covers the full
            // stride, so row padding holds the same value as the pixels.
            const int rows = plane == 0 ? 8 : 4;
            std::memset(data, values[plane], size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane) * rows));
        }
        const QImage image = rgbFromI420(frame);
        gst_video_frame_unmap(&frame);
        gst_buffer_unref(buffer);
        QVERIFY(!image.isNull());
        QVERIFY2(near(image.pixelColor(5, 5), expected, tolerance), qPrintable(image.pixelColor(5, 5).name()));
    }

    // NV12 keeps its chroma interleaved in one plane, so reading it as I420 would give wrong
    // colours; rgbFromI420 must answer with a null image instead. The buffer is left unfilled
    // because its content has no bearing on that answer.
    void framesOfAnotherFormatAreNotConverted() {
        CapsPtr caps(gst_caps_from_string("video/x-raw,format=NV12,width=16,height=8"));
        GstVideoInfo info;
        QVERIFY(gst_video_info_from_caps(&info, caps.get()));
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
        GstVideoFrame frame;
        QVERIFY(gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ));
        QVERIFY(rgbFromI420(frame).isNull());
        gst_video_frame_unmap(&frame);
        gst_buffer_unref(buffer);
    }

    // The threads column is the number of different threads that must have done work: none for an
    // empty range, one below minimumSplitRows, and two from exactly that number of rows.
    void splitRowsCoverEveryRowOnceInEvenParts_data() {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("bottom");
        QTest::addColumn<int>("threads");
        QTest::newRow("nothing") << 0 << 0 << 0;
        QTest::newRow("one row") << 7 << 8 << 1;
        QTest::newRow("a few changed rows stay on one thread")
            << 40 << 40 + RowSplitter::minimumSplitRows - 1 << 1;
        QTest::newRow("enough rows to split") << 0 << RowSplitter::minimumSplitRows << 2;
        QTest::newRow("odd bounds") << 3 << 1081 << 2;
        QTest::newRow("1080p") << 0 << 1080 << 2;
    }
    void splitRowsCoverEveryRowOnceInEvenParts() {
        QFETCH(int, top);
        QFETCH(int, bottom);
        QFETCH(int, threads);
        RowSplitter rows("test-rows");
        // Twice: the helper started by the first split serves the second.
        for (int round = 0; round < 2; ++round) {
            // The callback can run on two threads at once, so this lock guards both parts and ran.
            // After run() returns they are read without it, which relies on run() waiting until
            // every part is finished.
            std::mutex mutex;
            std::vector<std::pair<int, int>> parts;
            std::set<std::thread::id> ran;
            std::condition_variable bothRan;
            rows.run(top, bottom, [&](int from, int to) {
                std::unique_lock lock(mutex);
                parts.emplace_back(from, to);
                ran.insert(std::this_thread::get_id());
                bothRan.notify_all();
                // Either thread may take every part; holding the first part until the other
                // thread has taken one shows that both do work when there is enough of it.
                if (threads == 2) bothRan.wait_for(lock, 10s, [&] { return ran.size() == 2; });
            });
            // Parts are recorded in whatever order the threads took them. Sorted by first row,
            // each must begin exactly where the previous one ended, which rules out gaps and
            // overlaps.
            std::sort(parts.begin(), parts.end());
            int next = top;
            for (const auto& [from, to] : parts) {
                QCOMPARE(from, next);
                QVERIFY(to > from);
                // Only the outer bounds may be odd. A cut between parts has to fall on an even
                // row, because two picture rows share one chroma row and two threads would
                // otherwise both write it. For rows 3 to 1081 the first part may start at 3, but
                // every inner cut is even.
                if (to != bottom) QCOMPARE(to % 2, 0);
                next = to;
            }
            // An empty range must produce no parts at all, which leaves next at top.
            QCOMPARE(next, parts.empty() ? top : bottom);
            QCOMPARE(int(ran.size()), threads);
        }
    }

    void aFrameConvertedOnTwoThreadsEqualsOneConvertedWhole_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("1921 x 1081") << 1921 << 1081;
        QTest::newRow("64 x 300") << 64 << 300;
        QTest::newRow("7 x 5, too small to split") << 7 << 5;
    }
    // Converts each way once whole and once in parts and expects identical results, with no
    // tolerance. The whole conversion is the reference.
    void aFrameConvertedOnTwoThreadsEqualsOneConvertedWhole() {
        QFETCH(int, width);
        QFETCH(int, height);
        const qsizetype bytesPerLine = qsizetype(width) * 4;
        std::vector<unsigned char> pixels(size_t(bytesPerLine * height));
        // Neighbouring bytes differ widely, so a displaced row or column is noticed: the first
        // three bytes are 0, 221 and 187.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uchar((i * 7919) >> 3);
        CapsPtr caps(i420CapsFor(width, height, 30));
        GstVideoInfo layout;
        QVERIFY(gst_video_info_from_caps(&layout, caps.get()));
        RowSplitter rows("test-rows");

        // To I420, then copied part by part into another frame, as the capture does.
        // Row padding and the bytes between planes belong to no row and are never written: all
        // three start alike.
        std::vector<unsigned char> whole(GST_VIDEO_INFO_SIZE(&layout)), split(whole.size()), copied(whole.size());
        convertBgrxRows(pixels.data(), bytesPerLine, layout, whole.data(), 0, height);
        // Each part copies only the rows it has just converted, so it does not read rows the other
        // thread may still be writing. Because the parts meet on even rows, this holds for the
        // chroma rows too.
        rows.run(0, height, [&](int top, int bottom) {
            convertBgrxRows(pixels.data(), bytesPerLine, layout, split.data(), top, bottom);
            copyI420Rows(layout, split.data(), copied.data(), top, bottom);
        });
        QVERIFY(split == whole);
        QVERIFY(copied == whole);

        // And back to RGB.
        GstBuffer* buffer = gst_buffer_new_wrapped_full(GstMemoryFlags(0), whole.data(), whole.size(), 0,
                                                        whole.size(), nullptr, nullptr);
        GstVideoFrame frame;
        QVERIFY(gst_video_frame_map(&frame, &layout, buffer, GST_MAP_READ));
        const QImage one = rgbFromI420(frame);
        // The same mapped frame is read a second time, now with the splitter; the call above it
        // converts without one.
        const QImage two = rgbFromI420(frame, &rows);
        gst_video_frame_unmap(&frame);
        gst_buffer_unref(buffer);
        QCOMPARE(two.size(), QSize(width, height));
        QVERIFY(two == one);
    }

    void decodedFramesAreScaledToTheSizeAskedFor_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("smaller") << QSize(1835, 1032) << QSize(1835, 1032);
        QTest::newRow("larger") << QSize(2560, 1440) << QSize(2560, 1440);
        QTest::newRow("the picture's own") << QSize(1920, 1080) << QSize(1920, 1080);
        // An invalid size (QSize() is -1 x -1) and an empty one both mean that no scaling is
        // wanted, so the picture keeps its own size.
        QTest::newRow("none asked") << QSize() << QSize(1920, 1080);
        QTest::newRow("empty") << QSize(0, 0) << QSize(1920, 1080);
    }
    // Scales the same frame with and without a splitter and expects equal images of the expected
    // size, then looks at where the two colours ended up.
    void decodedFramesAreScaledToTheSizeAskedFor() {
        QFETCH(QSize, size);
        QFETCH(QSize, expected);
        const int width = 1920, height = 1080;
        const QColor red(230, 60, 40), blue(30, 90, 220);
        const auto pixels = bgrxPicture(width, height, width * 4, red, blue);
        CapsPtr caps(i420CapsFor(width, height, 30));
        GstVideoInfo layout;
        QVERIFY(gst_video_info_from_caps(&layout, caps.get()));
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&layout), nullptr);
        GstMapInfo map;
        QVERIFY(gst_buffer_map(buffer, &map, GST_MAP_WRITE));
        convertBgrxRows(pixels.data(), width * 4, layout, map.data, 0, height);
        gst_buffer_unmap(buffer, &map);
        GstVideoFrame frame;
        QVERIFY(gst_video_frame_map(&frame, &layout, buffer, GST_MAP_READ));
        RowSplitter rows("test-rows");
        const QImage split = rgbFromI420(frame, &rows, size);
        const QImage alone = rgbFromI420(frame, nullptr, size);
        gst_video_frame_unmap(&frame);
        gst_buffer_unref(buffer);
        QCOMPARE(split.size(), expected);
        QVERIFY(split == alone);
        // The halves keep their colours and their places (bilinear filtering moves an edge pixel
        // a few levels more than the round trip alone).
        const int w = expected.width(), h = expected.height();
        // The points a quarter and three quarters across lie far from the edge between the halves,
        // which stays in the middle at any scale: at width 1835 they are columns 458 and 1376,
        // with the edge near 917.
        for (QPoint p : {QPoint(0, 0), QPoint(w / 4, h / 2), QPoint(0, h - 1)}) QVERIFY(near(split.pixelColor(p), red, 6));
        for (QPoint p : {QPoint(w - 1, 0), QPoint(3 * w / 4, h / 2), QPoint(w - 1, h - 1)}) {
            QVERIFY2(near(split.pixelColor(p), blue, 6),
                     qPrintable(QStringLiteral("(%1, %2) is %3").arg(p.x()).arg(p.y()).arg(split.pixelColor(p).name())));
        }
    }

    // Each part of a scaled frame converts only the frame rows it is scaled from. Every row of
    // this picture differs, and the threads last converted another picture, so a part reading a
    // row it did not convert shows up as a difference from scaling the whole frame at once.
    void splitScalingEqualsScalingTheWholeFrame_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("size");
        QTest::newRow("1080p into a full-screen viewer") << QSize(1920, 1080) << QSize(1835, 1032);
        QTest::newRow("to two thirds") << QSize(1920, 1080) << QSize(1280, 720);
        QTest::newRow("upscaled") << QSize(1280, 720) << QSize(1835, 1032);
        QTest::newRow("odd sizes") << QSize(1921, 1081) << QSize(1000, 563);
        // Here one output row advances by 2160 / 1032, about 2.09 picture rows, whereas the
        // upscaled case advances by less than one.
        QTest::newRow("4K to under half") << QSize(3840, 2160) << QSize(1835, 1032);
    }
    // The reference is made in two steps, the full-size RGB picture first and then one scaling of
    // all of it. The split path must match it byte for byte, so the parts must also agree on their
    // scaling positions where they meet.
    void splitScalingEqualsScalingTheWholeFrame() {
        QFETCH(QSize, picture);
        QFETCH(QSize, size);
        CapsPtr caps(i420CapsFor(picture.width(), picture.height(), 30));
        GstVideoInfo layout;
        QVERIFY(gst_video_info_from_caps(&layout, caps.get()));
        // Builds a filled frame, lends it to the callback and releases it afterwards. The frame is
        // valid only inside the callback, so whatever is kept has to be a separate image.
        auto framed = [&](unsigned seed, const std::function<void(GstVideoFrame&)>& use) {
            GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&layout), nullptr);
            GstMapInfo map;
            QVERIFY(gst_buffer_map(buffer, &map, GST_MAP_WRITE));
            for (gsize i = 0; i < map.size; ++i) map.data[i] = guint8((i * 2654435761u + seed) >> 13);
            gst_buffer_unmap(buffer, &map);
            GstVideoFrame frame;
            QVERIFY(gst_video_frame_map(&frame, &layout, buffer, GST_MAP_READ));
            use(frame);
            gst_video_frame_unmap(&frame);
            gst_buffer_unref(buffer);
        };
        RowSplitter rows("test-rows");
        QImage split, whole;
        framed(1, [&](GstVideoFrame& other) { rgbFromI420(other, &rows, size); });
        framed(2, [&](GstVideoFrame& frame) {
            split = rgbFromI420(frame, &rows, size);
            // No splitter and no size gives the unscaled picture that the reference is scaled
            // from.
            whole = rgbFromI420(frame, nullptr, QSize());
        });
        QImage expected(size, QImage::Format_RGB32);
        // The filter has to be the one the split path uses, as the rows are compared exactly.
        // ARGBScale returns 0 on success.
        QCOMPARE(libyuv::ARGBScale(whole.constBits(), int(whole.bytesPerLine()), whole.width(), whole.height(),
                                   expected.bits(), int(expected.bytesPerLine()), size.width(), size.height(),
                                   libyuv::kFilterBilinear),
                 0);
        QCOMPARE(split.size(), size);
        // Compared row by row so that a failure names the first row that differs, which points to
        // the part boundary at fault. All 4 bytes of each pixel count here, unlike in near().
        for (int y = 0; y < size.height(); ++y) {
            if (std::memcmp(split.constScanLine(y), expected.constScanLine(y), size_t(size.width()) * 4) != 0) {
                QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(y)));
            }
        }
    }
};

// Runs with a QCoreApplication, so the test needs no display; QImage and QColor work without one.
QTEST_GUILESS_MAIN(TstYuvConversion)
#include "tst_yuv_conversion.moc"
