#include "platform/rtc/media_stream.h"

#include "platform/rtc/track_source.h"

#include <QUuid>

namespace corvana::rtc {

MediaTrack::MediaTrack(QString kind, std::shared_ptr<TrackSource> source, QObject* parent)
    : QObject(parent), m_id(QUuid::createUuid().toString(QUuid::WithoutBraces)), m_kind(std::move(kind)),
      m_source(std::move(source)) {
    if (m_source) m_source->track = this;
}

MediaTrack::~MediaTrack() = default;

QCoro::Task<> MediaTrack::stop() {
    m_ended = true;
    if (!m_source) co_return;
    auto source = m_source; // keeps the source alive across the wait
    co_await source->stop();
}

QImage MediaTrack::currentFrame() const { return m_source ? m_source->currentFrame() : QImage(); }

QSize MediaTrack::frameSize() const { return m_source ? m_source->frameSize() : QSize(); }

void MediaTrack::setPresentationSize(QSize size) {
    if (m_source) m_source->setPresentationSize(size);
}

MediaStream::MediaStream(std::vector<std::shared_ptr<MediaTrack>> tracks, QObject* parent)
    : QObject(parent), m_id(QUuid::createUuid().toString(QUuid::WithoutBraces)), m_tracks(std::move(tracks)) {}

QCoro::Task<> MediaStream::dispose() {
    auto tracks = m_tracks;
    for (const auto& track : tracks) co_await track->stop();
}

} // namespace corvana::rtc
