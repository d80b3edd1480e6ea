/*
 * Opens a running screen capture as a media stream, and takes single screen pictures as PNG bytes.
 * Opening starts a capture source, wraps it in a track and a stream, and hands the stream out only
 * after the first frame. A single picture is grabbed and scaled on a worker thread, then encoded
 * on the main one, where its completion is settled.
 */
#include "platform/rtc/screen_capturer.h"

#include "platform/async/with_timeout.h"
#include "platform/rtc/track_source.h"

#include "platform/x11/screen_grabber.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <stdexcept>

namespace corvana::rtc {

using namespace detail;

namespace {
constexpr auto firstFrameLimit = std::chrono::seconds(5);

// Runs on a worker thread: one picture, scaled to fit `size` with black borders.
QImage grabOnce(const QString& displayName, const QRect& area, const QSize& size) {
    x11::ScreenGrabber grabber(x11::ScreenGrabber::Options{displayName, area, false, false});
    QImage full(grabber.width(), grabber.height(), QImage::Format_RGB32);
    if (!grabber.grab(full.bits())) throw std::runtime_error("the screen could not be read");
    const QImage scaled = full.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage framed(size, QImage::Format_RGB32);
    framed.fill(Qt::black);
    QPainter painter(&framed);
    // Centred: a 1920 × 1200 screen in a 320 × 180 box scales to 288 × 180 and lands at x = 16, y
    // = 0.
    painter.drawImage((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2, scaled);
    return framed;
}
} // namespace

QCoro::Task<std::shared_ptr<MediaStream>> openScreenCapture(QString displayName, QRect area, int maxFramerate,
                                                            CapturePacing pacing) {
    Completion<void> firstFrame;
    auto source = CaptureSource::start(CaptureSource::Options{displayName, area, maxFramerate, pacing}, firstFrame);
    auto track = std::make_shared<MediaTrack>(QStringLiteral("video"), source);
    auto stream = std::make_shared<MediaStream>(std::vector<std::shared_ptr<MediaTrack>>{track});
    bool started = true;
    try {
        // The completion is a parameter, not a capture: the coroutine's frame keeps its
        // parameters, while captures would die with this temporary lambda.
        auto waiting = [](Completion<void> c) -> QCoro::Task<> { co_await c; }(firstFrame);
        co_await withTimeout(std::move(waiting), firstFrameLimit);
    } catch (...) {
        // A handler cannot co_await, so the failure is only noted here and the track is stopped
        // below.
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
            // Carries a failed grab over to the main thread, so the awaiting caller does not wait
            // forever.
            postToMain([done, error = std::current_exception()]() mutable { done.reject(error); });
        }
    });
    co_return co_await done;
}

} // namespace corvana::rtc
