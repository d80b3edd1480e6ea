#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

namespace corvana {
class WebRtcService;
namespace rtc {
class MediaStream;
}
} // namespace corvana

namespace corvana::peer {

// Test hook of a host: stops each session's screen capture a set time after it started, while
// the session and its transport stay up, as a capture that dies on the host would. The viewer
// then sees a connected stream without frames.
class CaptureStopper : public QObject {
    Q_OBJECT
public:
    CaptureStopper(WebRtcService& transport, int afterMs, QObject* parent = nullptr);

private:
    void onTransportChanged();
    void stopCapture();

    WebRtcService& m_transport;
    std::weak_ptr<rtc::MediaStream> m_seen; // the capture stream the timer was started for
    QTimer m_timer;
};

} // namespace corvana::peer
