#include "services/media/screen_capture_service.h"

#include "platform/rtc/screen_capturer.h"
#include "platform/x11/x11_monitors.h"

#include <stdexcept>

namespace corvana {

ScreenCaptureService::ScreenCaptureService(QString displayName, QObject* parent, rtc::CapturePacing pacing)
    : QObject(parent), m_displayName(std::move(displayName)), m_pacing(pacing) {}

QCoro::Task<std::vector<ScreenSource>> ScreenCaptureService::sources() {
    const QString display = m_displayName;
    const auto monitors = x11Monitors(display);
    std::vector<ScreenSource> sources;
    for (const auto& monitor : monitors) {
        std::optional<QByteArray> thumbnail;
        try {
            thumbnail = co_await rtc::captureThumbnail(display, monitor.area(), QSize(thumbnailWidth, thumbnailHeight));
        } catch (const std::exception&) {
            // A source without a preview can still be shared.
        }
        sources.emplace_back(monitor.name, monitor.name, thumbnail);
    }
    co_return sources;
}

std::shared_ptr<CaptureLease> ScreenCaptureService::open(const ScreenSource& source) {
    return std::make_shared<CaptureLease>(start(source.id()));
}

QCoro::Task<std::shared_ptr<rtc::MediaStream>> ScreenCaptureService::start(QString sourceId) {
    const QString display = m_displayName;
    for (const auto& monitor : x11Monitors(display)) {
        if (monitor.name == sourceId) {
            co_return co_await rtc::openScreenCapture(display, monitor.area(), maxFramerate, m_pacing);
        }
    }
    throw std::runtime_error("the chosen monitor is no longer connected");
}

} // namespace corvana
