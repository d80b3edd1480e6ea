/*
 * Holds the newest decoded picture and the figures about decoding. pushFrame writes them and the
 * getters read them under one mutex, so they may run on different threads. For each batch of new
 * frames pushFrame posts one call, which emits the track's frameArrived; after stop, frames are
 * ignored and nothing more is emitted.
 */
#include "platform/rtc/track_source.h"

#include "platform/rtc/media_stream.h"
#include "platform/rtc/row_splitter.h"

namespace corvana::rtc {

using namespace detail;

namespace {
constexpr auto frameRateWindow = std::chrono::seconds(1);
} // namespace

Completion<void> ReceiveSource::stop() {
    m_stopped = true;
    // Nothing has to be waited for, so the completion is returned already resolved.
    Completion<void> done;
    done.resolve();
    return done;
}

ReceiveSource::ReceiveSource() : m_rows(std::make_unique<detail::RowSplitter>("decode-rows")) {}

ReceiveSource::~ReceiveSource() = default;

QImage ReceiveSource::currentFrame() const {
    std::lock_guard lock(m_mutex);
    return m_latest;
}

QSize ReceiveSource::frameSize() const {
    std::lock_guard lock(m_mutex);
    return m_pictureSize;
}

void ReceiveSource::setPresentationSize(QSize size) {
    std::lock_guard lock(m_mutex);
    m_presentationSize = size;
}

QSize ReceiveSource::presentationSize() const {
    std::lock_guard lock(m_mutex);
    return m_presentationSize;
}

double ReceiveSource::framesPerSecond() const {
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    int count = 0;
    // Counts back from the newest time and stops at the first one too old. pushFrame trims the
    // list only when a frame arrives, so this check is what lets the rate fall to 0 once frames
    // stop.
    for (auto it = m_recent.rbegin(); it != m_recent.rend() && now - *it <= frameRateWindow; ++it) ++count;
    return double(count) / std::chrono::duration<double>(frameRateWindow).count();
}

ReceiveSource::Recovery ReceiveSource::recovery() const {
    using Ms = std::chrono::duration<double, std::milli>;
    std::lock_guard lock(m_mutex);
    return Recovery{m_freezes.freezeCount(), Ms(m_freezes.totalFrozen()).count(), Ms(m_freezes.longestFreeze()).count(),
                    m_keyFramesReceived.load()};
}

void ReceiveSource::pictureRefused(QSize size) {
    std::lock_guard lock(m_mutex);
    m_refused = size;
}

QSize ReceiveSource::refusedPicture() const {
    std::lock_guard lock(m_mutex);
    return m_refused;
}

void ReceiveSource::pushFrame(QImage frame, QSize pictureSize) {
    if (m_stopped) return;
    m_decoded.fetch_add(1);
    m_lastFrameUs.store(g_get_monotonic_time());
    bool post = false;
    {
        std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        m_recent.push_back(now);
        m_freezes.frameDecoded(now);
        while (!m_recent.empty() && now - m_recent.front() > frameRateWindow) m_recent.pop_front();
        m_latest = std::move(frame);
        m_pictureSize = pictureSize;
        // Three frames pushed before the posted call runs cause one post, and currentFrame then
        // returns the third.
        post = !m_posted;
        m_posted = true;
    }
    // One pending notification at a time: a slow UI sees the newest frame, never a backlog.
    if (post) {
        postIfAlive(weak_from_this(), [](ReceiveSource& s) {
            {
                // Cleared before the signal, so a frame arriving during the handlers posts again.
                // The lock ends before the emit because a handler may call currentFrame, which
                // takes the same mutex.
                std::lock_guard lock(s.m_mutex);
                s.m_posted = false;
            }
            if (s.track && !s.m_stopped) Q_EMIT s.track->frameArrived();
        });
    }
}

} // namespace corvana::rtc
