#include "platform/rtc/screen_capturer.h"

#include "platform/async/with_timeout.h"
#include "platform/rtc/track_source.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QBuffer>
#include <QImage>

#include <stdexcept>

namespace corvana::rtc {

using namespace detail;

namespace {
constexpr auto firstFrameLimit = std::chrono::seconds(5);
constexpr GstClockTime thumbnailLimit = 3 * GST_SECOND;

// Runs on a worker thread: a one-frame pipeline, synchronously.
QImage grabOnce(const QString& displayName, const QRect& area, const QSize& size) {
    ensureGstreamer();
    GstPtr<GstElement> pipeline(gst_pipeline_new("thumbnail"));
    GstElement* source = makeElement("ximagesrc");
    GstElement* convert = makeElement("videoconvert");
    GstElement* scale = makeElement("videoscale");
    GstElement* filter = makeElement("capsfilter");
    GstElement* sink = makeElement("appsink");
    gst_bin_add_many(GST_BIN(pipeline.get()), source, convert, scale, filter, sink, nullptr);
    if (!displayName.isEmpty()) g_object_set(source, "display-name", displayName.toUtf8().constData(), nullptr);
    g_object_set(source, "startx", guint(area.x()), "starty", guint(area.y()), "endx", guint(area.right()), "endy",
                 guint(area.bottom()), "show-pointer", FALSE, "use-damage", FALSE, "num-buffers", 1, nullptr);
    g_object_set(scale, "add-borders", TRUE, nullptr);
    CapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, size.width(),
                                     "height", G_TYPE_INT, size.height(), "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1,
                                     nullptr));
    g_object_set(filter, "caps", caps.get(), nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    if (!gst_element_link_many(source, convert, scale, filter, sink, nullptr)) {
        throw std::runtime_error("could not link the thumbnail pipeline");
    }
    QImage image;
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), thumbnailLimit);
        GstVideoInfo info;
        if (sample && gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                image = QImage(map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                               GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGB32)
                            .copy();
                gst_buffer_unmap(buffer, &map);
            }
        }
        if (sample) gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (image.isNull()) throw std::runtime_error("no thumbnail frame was captured");
    return image;
}
} // namespace

QCoro::Task<std::shared_ptr<MediaStream>> openScreenCapture(QString displayName, QRect area, int maxFramerate) {
    Completion<void> firstFrame;
    auto source = CaptureSource::start(CaptureSource::Options{displayName, area, maxFramerate}, firstFrame);
    auto track = std::make_shared<MediaTrack>(QStringLiteral("video"), source);
    auto stream = std::make_shared<MediaStream>(std::vector<std::shared_ptr<MediaTrack>>{track});
    bool started = true;
    try {
        auto waiting = [](Completion<void> c) -> QCoro::Task<> { co_await c; }(firstFrame);
        co_await withTimeout(std::move(waiting), firstFrameLimit);
    } catch (...) {
        started = false;
    }
    if (!started) {
        co_await track->stop();
        throw std::runtime_error("the screen capture produced no frame");
    }
    co_return stream;
}

QCoro::Task<QByteArray> captureThumbnail(QString displayName, QRect area, QSize size) {
    Completion<QByteArray> done;
    runInBackground([done, displayName, area, size]() mutable {
        try {
            const QImage image = grabOnce(displayName, area, size);
            postToMain([done, image]() mutable {
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
                done.resolve(png);
            });
        } catch (...) {
            postToMain([done, error = std::current_exception()]() mutable { done.reject(error); });
        }
    });
    co_return co_await done;
}

} // namespace corvana::rtc
