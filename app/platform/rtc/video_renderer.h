#pragma once

#include "platform/rtc/media_stream.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <qcoro/qcorotask.h>

#include <memory>

namespace corvana::rtc {

// Hands the frames of a stream's first video track to a view. Main thread only.
class VideoRenderer : public QObject {
    Q_OBJECT
public:
    explicit VideoRenderer(QObject* parent = nullptr);
    ~VideoRenderer() override;

    QCoro::Task<> initialize();
    bool isInitialized() const { return m_initialized; }

    // Binds the renderer to a stream (none unbinds).
    void setSource(std::shared_ptr<MediaStream> stream);
    const std::shared_ptr<MediaStream>& source() const { return m_stream; }

    // The newest frame, which may be scaled to the presentation size, and the size of the
    // picture it shows.
    QImage currentFrame() const { return m_frame; }
    QSize frameSize() const { return m_frameSize; }
    // The size, in pixels, the frames are shown at (empty: the picture's own); kept across
    // sources.
    void setPresentationSize(QSize size);
    bool hasFirstFrame() const { return m_firstFrameSeen; }

    QCoro::Task<> dispose();
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    void frameChanged();
    void frameSizeChanged(QSize size);
    // Once per source: its first frame is ready to show.
    void firstFrame();

private:
    void takeFrame();

    bool m_initialized = false;
    bool m_disposed = false;
    bool m_firstFrameSeen = false;
    std::shared_ptr<MediaStream> m_stream;
    QPointer<MediaTrack> m_track;
    QMetaObject::Connection m_connection;
    QImage m_frame;
    QSize m_frameSize;
    QSize m_presentationSize;
};

} // namespace corvana::rtc
