#include "capture_stopper.h"

#include "peer_output.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "services/media/webrtc_service.h"

namespace corvana::peer {

namespace {
// Brace-built JSON stays out of coroutine bodies (GCC 12).
void emitStopped() { emitEvent({{"event", "capture"}, {"active", false}}); }

QCoro::Task<> stopTracks(std::shared_ptr<rtc::MediaStream> stream) {
    // The capture lease's own stop later shares these stops.
    for (const auto& track : stream->tracks()) co_await track->stop();
    emitStopped();
}
} // namespace

CaptureStopper::CaptureStopper(WebRtcService& transport, int afterMs, QObject* parent)
    : QObject(parent), m_transport(transport) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(afterMs);
    connect(&m_timer, &QTimer::timeout, this, &CaptureStopper::stopCapture);
    connect(&m_transport, &WebRtcService::changed, this, &CaptureStopper::onTransportChanged);
}

void CaptureStopper::onTransportChanged() {
    const auto& stream = m_transport.localStream();
    if (!stream || stream == m_seen.lock()) return;
    m_seen = stream;
    m_timer.start();
}

void CaptureStopper::stopCapture() {
    const auto stream = m_seen.lock();
    // The session may have ended (and its capture with it) meanwhile.
    if (!stream || stream != m_transport.localStream()) return;
    detach(stopTracks(stream), lcRtc(), "Stopping the capture");
}

} // namespace corvana::peer
