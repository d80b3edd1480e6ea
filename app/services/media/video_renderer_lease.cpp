#include "services/media/video_renderer_lease.h"

namespace corvana {
namespace {
QCoro::Task<> initialize(std::shared_ptr<rtc::VideoRenderer> renderer, Completion<void> done) {
    try {
        co_await renderer->initialize();
        done.resolve();
    } catch (...) {
        done.reject(std::current_exception());
    }
}
} // namespace

VideoRendererLease::VideoRendererLease(std::shared_ptr<rtc::VideoRenderer> renderer)
    : m_renderer(std::move(renderer)) {
    initialize(m_renderer, m_initialized);
}

QCoro::Task<> VideoRendererLease::initialized() const {
    auto done = m_initialized;
    co_await done;
}

QCoro::Task<> VideoRendererLease::dispose() {
    Completion<void> running = m_disposed ? *m_disposed : Completion<void>();
    if (!m_disposed) {
        m_disposed = running;
        runDispose(m_renderer, m_initialized, running);
    }
    co_await running;
}

QCoro::Task<> VideoRendererLease::runDispose(std::shared_ptr<rtc::VideoRenderer> renderer,
                                             Completion<void> initialized, Completion<void> done) {
    try {
        co_await initialized;
    } catch (...) {
        // A renderer that failed to initialise is still disposed of.
    }
    try {
        co_await renderer->dispose();
        done.resolve();
    } catch (...) {
        done.reject(std::current_exception());
    }
}

} // namespace corvana
