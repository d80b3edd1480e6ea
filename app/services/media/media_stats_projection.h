#pragma once

#include "models/stream_stats.h"
#include "platform/async/alive_guard.h"

#include <QObject>
#include <QPointer>

namespace corvana {

class WebRtcService;

// Republishes the transport's latest statistics as an observable value.
class MediaStatsProjection : public QObject {
    Q_OBJECT
public:
    explicit MediaStatsProjection(WebRtcService& transport, QObject* parent = nullptr);

    const StreamStats& value() const { return m_value; }
    bool isDisposed() const { return m_disposed; }
    void dispose();

Q_SIGNALS:
    void changed();

private:
    QPointer<WebRtcService> m_transport;
    QMetaObject::Connection m_subscription;
    StreamStats m_value;
    bool m_disposed = false;
    AliveGuard m_alive;
};

} // namespace corvana
