#include "platform/rtc/video_renderer.h"

namespace corvana::rtc {

VideoRenderer::VideoRenderer(QObject* parent) : QObject(parent) {}

VideoRenderer::~VideoRenderer() { QObject::disconnect(m_connection); }

QCoro::Task<> VideoRenderer::initialize() {
    // Frames arrive as images on the UI thread; there is no native surface to prepare.
    m_initialized = true;
    co_return;
}

void VideoRenderer::setSource(std::shared_ptr<MediaStream> stream) {
    QObject::disconnect(m_connection);
    m_stream = std::move(stream);
    m_track = nullptr;
    m_firstFrameSeen = false;
    const QSize oldSize = m_frame.size();
    m_frame = QImage();
    if (m_stream && !m_disposed) {
        for (const auto& track : m_stream->tracks()) {
            if (track->kind() == u"video") {
                m_track = track.get();
                m_connection = connect(track.get(), &MediaTrack::frameArrived, this, &VideoRenderer::takeFrame);
                break;
            }
        }
    }
    if (oldSize != m_frame.size()) Q_EMIT frameSizeChanged(m_frame.size());
    Q_EMIT frameChanged();
    if (m_track && !m_track->currentFrame().isNull()) takeFrame();
}

void VideoRenderer::takeFrame() {
    if (!m_track || m_disposed) return;
    const QSize oldSize = m_frame.size();
    m_frame = m_track->currentFrame();
    if (m_frame.isNull()) return;
    if (oldSize != m_frame.size()) Q_EMIT frameSizeChanged(m_frame.size());
    Q_EMIT frameChanged();
    if (!m_firstFrameSeen) {
        m_firstFrameSeen = true;
        Q_EMIT firstFrame();
    }
}

QCoro::Task<> VideoRenderer::dispose() {
    m_disposed = true;
    QObject::disconnect(m_connection);
    m_stream.reset();
    m_track = nullptr;
    m_frame = QImage();
    Q_EMIT frameChanged();
    co_return;
}

} // namespace corvana::rtc
