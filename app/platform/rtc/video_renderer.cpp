/*
 * Shows one video track at a time: setSource picks the first video track of a stream and connects
 * its frameArrived signal to takeFrame, which fetches the newest frame and picture size and
 * announces them by signals. The presentation size outlives the source, so a newly bound track is
 * told it again. After dispose, a later setSource still stores the stream but binds no track.
 */
#include "platform/rtc/video_renderer.h"

namespace corvana::rtc {

VideoRenderer::VideoRenderer(QObject* parent) : QObject(parent) {}

VideoRenderer::~VideoRenderer() {
    QObject::disconnect(m_connection);
    if (m_track) m_track->setPresentationSize({});
}

QCoro::Task<> VideoRenderer::initialize() {
    // Frames arrive as images on the UI thread; there is no native surface to prepare.
    m_initialized = true;
    co_return;
}

void VideoRenderer::setSource(std::shared_ptr<MediaStream> stream) {
    QObject::disconnect(m_connection);
    // Frames of a track no longer shown here are its picture's own size again.
    if (m_track) m_track->setPresentationSize({});
    m_stream = std::move(stream);
    m_track = nullptr;
    m_firstFrameSeen = false;
    const QSize oldSize = m_frameSize;
    m_frame = QImage();
    m_frameSize = QSize();
    if (m_stream && !m_disposed) {
        for (const auto& track : m_stream->tracks()) {
            if (track->kind() == u"video") {
                m_track = track.get();
                m_track->setPresentationSize(m_presentationSize);
                m_connection = connect(track.get(), &MediaTrack::frameArrived, this, &VideoRenderer::takeFrame);
                break;
            }
        }
    }
    // Going from a shown 1920x1080 picture to a track that already holds a 1280x720 frame gives
    // two size changes: the invalid QSize() here, then 1280x720 from takeFrame below.
    if (oldSize != m_frameSize) Q_EMIT frameSizeChanged(m_frameSize);
    Q_EMIT frameChanged();
    if (m_track && !m_track->currentFrame().isNull()) takeFrame();
}

void VideoRenderer::takeFrame() {
    if (!m_track || m_disposed) return;
    const QSize oldSize = m_frameSize;
    m_frame = m_track->currentFrame();
    if (m_frame.isNull()) return;
    m_frameSize = m_track->frameSize();
    if (oldSize != m_frameSize) Q_EMIT frameSizeChanged(m_frameSize);
    Q_EMIT frameChanged();
    // Comes after frameChanged, so the view already has the frame when firstFrame arrives;
    // setSource clears the flag for the next source.
    if (!m_firstFrameSeen) {
        m_firstFrameSeen = true;
        Q_EMIT firstFrame();
    }
}

void VideoRenderer::setPresentationSize(QSize size) {
    if (size == m_presentationSize) return;
    m_presentationSize = size;
    if (m_track) m_track->setPresentationSize(size);
}

QCoro::Task<> VideoRenderer::dispose() {
    m_disposed = true;
    QObject::disconnect(m_connection);
    if (m_track) m_track->setPresentationSize({});
    m_stream.reset();
    m_track = nullptr;
    m_frame = QImage();
    m_frameSize = QSize();
    Q_EMIT frameChanged();
    co_return;
}

} // namespace corvana::rtc
