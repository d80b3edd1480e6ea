/*
 * Adapts a shared VideoRendererLease to the interface the viewer screen drives, with a factory
 * that creates a new lease on each call.
 */
#pragma once

#include "screen_lease.h"
#include "platform/async/alive_guard.h"

#include <memory>

namespace corvana {

class VideoRendererLease;

// The screen lease over a real renderer and its VideoRendererLease.
class RendererScreenLease final : public ScreenLease {
public:
    RendererScreenLease();
    ~RendererScreenLease() override;

    QObject* view() const override;
    QSize videoSize() const override;
    void whenInitialized(Done done) override;
    void bind(std::shared_ptr<rtc::MediaStream> stream, const QString& trackId, Done done) override;
    void addFirstFrameHook(std::function<void()> hook) override;
    void addVideoSizeHook(std::function<void()> hook) override;
    void dispose() override;

    static ScreenLeaseFactory factory();

private:
    std::shared_ptr<VideoRendererLease> m_lease;
    // Its token lets a pending initialisation skip the callback once this object is destroyed.
    AliveGuard m_alive;
};

} // namespace corvana
