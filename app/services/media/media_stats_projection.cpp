#include "services/media/media_stats_projection.h"

#include "services/media/webrtc_service.h"

namespace corvana {

MediaStatsProjection::MediaStatsProjection(WebRtcService& transport, QObject* parent)
    : QObject(parent), m_transport(&transport), m_value(transport.stats()) {
    m_subscription = connect(&transport, &WebRtcService::changed, this, [this] {
        if (!m_transport) return;
        StreamStats latest = m_transport->stats();
        // Published a turn later, like every other mirror of service state, so a burst of
        // transport changes settles before observers run.
        QMetaObject::invokeMethod(
            this,
            [this, latest = std::move(latest), alive = m_alive.token()] {
                if (!alive || m_disposed) return;
                if (latest == m_value) return;
                m_value = latest;
                Q_EMIT changed();
            },
            Qt::QueuedConnection);
    });
}

void MediaStatsProjection::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    QObject::disconnect(m_subscription);
}

} // namespace corvana
