#pragma once

// Internal to the rtc adapter: the GStreamer side of media tracks.

#include "platform/async/completion.h"
#include "platform/rtc/freeze_counter.h"
#include "platform/rtc/gst_support.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

namespace corvana::rtc {

class MediaTrack;

class TrackSource {
public:
    virtual ~TrackSource() = default;
    // Stops producing frames; the completion settles on the main thread.
    virtual Completion<void> stop() = 0;
    virtual QImage currentFrame() const { return {}; }
    virtual QSize frameSize() const { return {}; }
    // Main thread only: the track to notify about frames.
    QPointer<MediaTrack> track;
};

// Screen capture pipeline: ximagesrc → fakesink, its frames taken by a probe and handed,
// buffer by buffer, to the appsrc of the peer connection that sends them (the "consumer").
class CaptureSource : public TrackSource, public std::enable_shared_from_this<CaptureSource> {
public:
    struct Options {
        QString displayName; // X display, e.g. ":0"
        QRect area;          // the monitor on the X screen
        int maxFramerate = 30;
    };

    // Builds and starts the pipeline; the completion settles once the first frame arrived or
    // the capture failed.
    static std::shared_ptr<CaptureSource> start(const Options& options, Completion<void> firstFrame);
    ~CaptureSource() override;

    Completion<void> stop() override;
    QSize frameSize() const override { return m_options.area.size(); }

    // Thread-safe. Takes a reference to `appsrc`; nullptr detaches.
    void setConsumer(GstElement* appsrc);

private:
    explicit CaptureSource(Options options) : m_options(std::move(options)) {}
    static GstPadProbeReturn onFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    static GstBusSyncReply onBus(GstBus* bus, GstMessage* message, gpointer data);

    Options m_options;
    GstElement* m_pipeline = nullptr;
    std::mutex m_mutex;
    GstElement* m_consumer = nullptr;
    bool m_sawFrame = false;
    std::optional<Completion<void>> m_firstFrame; // main thread
    std::optional<Completion<void>> m_stopped;    // main thread
};

// The viewer's decode branch ends in an appsink whose frames land here.
class ReceiveSource : public TrackSource, public std::enable_shared_from_this<ReceiveSource> {
public:
    Completion<void> stop() override;
    QImage currentFrame() const override;
    QSize frameSize() const override;

    // Streaming thread: a decoded frame.
    void pushFrame(QImage frame);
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

private:
    mutable std::mutex m_mutex;
    QImage m_latest;
    bool m_posted = false;
    std::deque<std::chrono::steady_clock::time_point> m_recent;
    FreezeCounter m_freezes;
    std::atomic<quint64> m_decoded{0};
    std::atomic<quint64> m_keyFramesReceived{0};
    std::atomic<qint64> m_lastFrameUs{0};
    std::atomic<bool> m_stopped{false};
};

} // namespace corvana::rtc
