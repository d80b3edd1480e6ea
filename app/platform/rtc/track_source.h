#pragma once

// Internal to the rtc adapter: the GStreamer side of media tracks.

#include "platform/async/completion.h"
#include "platform/rtc/freeze_counter.h"
#include "platform/rtc/gst_support.h"
#include "platform/rtc/rtc_types.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace corvana::rtc {

class MediaTrack;
namespace detail {
class RowSplitter;
}

class TrackSource {
public:
    virtual ~TrackSource() = default;
    // Stops producing frames; the completion settles on the main thread.
    virtual Completion<void> stop() = 0;
    virtual QImage currentFrame() const { return {}; }
    // The size of the picture the source carries (its frames may be scaled for showing).
    virtual QSize frameSize() const { return {}; }
    // Any thread: the size, in pixels, at which the frames will be shown; an empty size for
    // the picture's own. Frames that are converted anyway can be scaled there at little cost.
    virtual void setPresentationSize(QSize) {}
    // Main thread only: the track to notify about frames.
    QPointer<MediaTrack> track;
};

// Screen capture on a thread of its own: pictures of one monitor, taken when the screen changes
// (or on a tick), handed buffer by buffer to the appsrc of the peer connection that sends them
// (the "consumer"). A still screen is sent again once a second so the stream stays alive.
class CaptureSource : public TrackSource, public std::enable_shared_from_this<CaptureSource> {
public:
    struct Options {
        QString displayName; // X display, e.g. ":0"
        QRect area;          // the monitor on the X screen
        int maxFramerate = 30;
        CapturePacing pacing = CapturePacing::Damage;
    };

    // Opens the display and starts the capture thread; the completion settles once the first
    // picture was taken or the capture failed. Throws std::runtime_error when the display
    // cannot be captured.
    static std::shared_ptr<CaptureSource> start(const Options& options, Completion<void> firstFrame);
    ~CaptureSource() override;

    Completion<void> stop() override;
    QSize frameSize() const override { return m_options.area.size(); }

    // Thread-safe. Takes a reference to `appsrc`; nullptr detaches. A new consumer gets a
    // picture at once.
    void setConsumer(GstElement* appsrc);
    // Thread-safe: the next picture is taken as soon as the frame cap allows (a key frame was
    // asked for, or a consumer needs one).
    void requestFrame();
    // Thread-safe: the consumer's own frame cap; pictures are never taken faster than it nor
    // than the capture's `maxFramerate`. 0 or less: the capture's cap alone.
    void setConsumerFramerate(int framesPerSecond);

    struct Worker; // shared with the capture thread

private:
    explicit CaptureSource(Options options) : m_options(std::move(options)) {}

    Options m_options;
    std::shared_ptr<Worker> m_worker;
    std::thread m_thread;
    std::optional<Completion<void>> m_firstFrame; // main thread
    std::optional<Completion<void>> m_stopped;    // main thread
};

// The viewer's decode branch ends in an appsink whose frames land here.
class ReceiveSource : public TrackSource, public std::enable_shared_from_this<ReceiveSource> {
public:
    ReceiveSource();
    ~ReceiveSource() override;

    Completion<void> stop() override;
    // The newest decoded frame, scaled to the presentation size where it was converted.
    QImage currentFrame() const override;
    // The size of the decoded picture.
    QSize frameSize() const override;
    void setPresentationSize(QSize size) override;
    QSize presentationSize() const;

    // Streaming thread: a decoded frame, showing a picture of `pictureSize`.
    void pushFrame(QImage frame, QSize pictureSize);
    // Figures measured at the decode branch.
    quint64 framesDecoded() const { return m_decoded.load(); }
    double framesPerSecond() const;

    // How the stream coped with loss, measured at the decode branch.
    struct Recovery {
        int freezeCount = 0;
        double totalFrozenMs = 0;
        double longestFreezeMs = 0;
        quint64 keyFramesReceived = 0;
    };
    Recovery recovery() const;
    // Streaming thread: a key frame reached the decoder.
    void keyFrameReceived() { m_keyFramesReceived.fetch_add(1); }
    // When the last frame was decoded (g_get_monotonic_time), 0 before the first.
    qint64 lastFrameUs() const { return m_lastFrameUs.load(); }
    // Streaming thread: the stream announced a picture too large to decode; its frames are
    // dropped until a decodable size follows.
    void pictureRefused(QSize size);
    // The last refused picture size, empty when none was refused.
    QSize refusedPicture() const;
    // Streaming thread: spreads the conversion of a decoded frame over two threads.
    detail::RowSplitter& conversionRows() { return *m_rows; }

private:
    mutable std::mutex m_mutex;
    QImage m_latest;
    QSize m_pictureSize;
    QSize m_presentationSize;
    bool m_posted = false;
    std::deque<std::chrono::steady_clock::time_point> m_recent;
    FreezeCounter m_freezes;
    std::atomic<quint64> m_decoded{0};
    std::atomic<quint64> m_keyFramesReceived{0};
    std::atomic<qint64> m_lastFrameUs{0};
    std::atomic<bool> m_stopped{false};
    QSize m_refused; // guarded by m_mutex
    std::unique_ptr<detail::RowSplitter> m_rows;
};

} // namespace corvana::rtc
