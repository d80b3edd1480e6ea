#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace corvana::rtc {

class TrackSource; // adapter-internal: where the track's frames come from

// One media track: a screen capture on the host, a received video on the viewer.
class MediaTrack : public QObject {
    Q_OBJECT
public:
    MediaTrack(QString kind, std::shared_ptr<TrackSource> source, QObject* parent = nullptr);
    ~MediaTrack() override;

    const QString& id() const { return m_id; }
    const QString& kind() const { return m_kind; }
    bool isEnded() const { return m_ended; }

    // Ends the track: a capture stops capturing, a received track stops delivering frames.
    // Later calls share the first one's outcome.
    QCoro::Task<> stop();

    // The latest frame (null before the first) and the size of the picture it shows (a frame
    // may be scaled to the presentation size).
    QImage currentFrame() const;
    QSize frameSize() const;
    // The size, in pixels, the frames are shown at; an empty size for the picture's own.
    void setPresentationSize(QSize size);

    std::shared_ptr<TrackSource> source() const { return m_source; }

Q_SIGNALS:
    void frameArrived();

private:
    QString m_id;
    QString m_kind;
    std::shared_ptr<TrackSource> m_source;
    bool m_ended = false;
};

// A set of tracks that travel together.
class MediaStream : public QObject {
    Q_OBJECT
public:
    explicit MediaStream(std::vector<std::shared_ptr<MediaTrack>> tracks, QObject* parent = nullptr);

    const QString& id() const { return m_id; }
    const std::vector<std::shared_ptr<MediaTrack>>& tracks() const { return m_tracks; }

    // Stops every track in order.
    QCoro::Task<> dispose();

private:
    QString m_id;
    std::vector<std::shared_ptr<MediaTrack>> m_tracks;
};

} // namespace corvana::rtc
