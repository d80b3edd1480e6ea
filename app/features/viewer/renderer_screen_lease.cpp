/*
 * Backs the screen lease with a new video renderer held in a shared VideoRendererLease.
 * Initialisation and disposal run as detached coroutines with their own reference to that lease,
 * so either can finish after this object is gone; binding and the hooks go straight to the
 * renderer.
 */
#include "renderer_screen_lease.h"

#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "platform/rtc/video_renderer.h"
#include "services/media/video_renderer_lease.h"

#include <QMetaObject>

namespace corvana {

namespace {
// Parameters are taken by value because the coroutine can outlive the call that started it. A
// failure reaches the caller only as done(false); once the screen lease is destroyed, done is not
// called.
QCoro::Task<> awaitInitialized(std::shared_ptr<VideoRendererLease> lease, AliveGuard::Token alive,
                               ScreenLease::Done done) {
    bool ok = true;
    try {
        co_await lease->initialized();
    } catch (...) {
        ok = false;
    }
    if (alive) done(ok);
}

QCoro::Task<> disposeLease(std::shared_ptr<VideoRendererLease> lease) { co_await lease->dispose(); }
} // namespace

RendererScreenLease::RendererScreenLease()
    : m_lease(std::make_shared<VideoRendererLease>(std::make_shared<rtc::VideoRenderer>())) {}

RendererScreenLease::~RendererScreenLease() = default;

QObject* RendererScreenLease::view() const { return m_lease->renderer().get(); }

QSize RendererScreenLease::videoSize() const { return m_lease->renderer()->frameSize(); }

void RendererScreenLease::whenInitialized(Done done) {
    detach(awaitInitialized(m_lease, m_alive.token(), std::move(done)), lcRtc(), "Initialising the video renderer");
}

void RendererScreenLease::bind(std::shared_ptr<rtc::MediaStream> stream, const QString&, Done done) {
    // The renderer shows the stream's first video track, which is the track the screen names.
    m_lease->renderer()->setSource(std::move(stream));
    // Queued so that done runs after bind() has returned, as the interface promises. With the
    // renderer as context, Qt drops the call if the renderer is destroyed first.
    QMetaObject::invokeMethod(
        m_lease->renderer().get(), [done = std::move(done)] { done(true); }, Qt::QueuedConnection);
}

void RendererScreenLease::addFirstFrameHook(std::function<void()> hook) {
    // The connection lasts as long as the renderer, not this object, so a hook must guard what it
    // captures.
    QObject::connect(m_lease->renderer().get(), &rtc::VideoRenderer::firstFrame, m_lease->renderer().get(),
                     std::move(hook));
}

void RendererScreenLease::addVideoSizeHook(std::function<void()> hook) {
    QObject::connect(m_lease->renderer().get(), &rtc::VideoRenderer::frameSizeChanged, m_lease->renderer().get(),
                     [hook = std::move(hook)](QSize) { hook(); });
}

void RendererScreenLease::dispose() { detach(disposeLease(m_lease), lcRtc(), "Disposing the video renderer"); }

ScreenLeaseFactory RendererScreenLease::factory() {
    return [] { return std::make_shared<RendererScreenLease>(); };
}

} // namespace corvana
