#include "services/media/capture_lease.h"

namespace corvana {
namespace {
QCoro::Task<> forward(QCoro::Task<std::shared_ptr<rtc::MediaStream>> pending,
                      Completion<std::shared_ptr<rtc::MediaStream>> into) {
    try {
        into.resolve(co_await std::move(pending));
    } catch (...) {
        into.reject(std::current_exception());
    }
}
} // namespace

CaptureLease::CaptureLease(QCoro::Task<std::shared_ptr<rtc::MediaStream>> pending) {
    forward(std::move(pending), m_stream);
}

QCoro::Task<std::shared_ptr<rtc::MediaStream>> CaptureLease::stream() const {
    auto pending = m_stream;
    co_return co_await pending;
}

QCoro::Task<> CaptureLease::stop() {
    // The stop may finish (and forget a failure) before runStop returns, so the completion is
    // taken before it runs.
    Completion<void> running = m_stop ? *m_stop : Completion<void>();
    if (!m_stop) {
        m_stop = running;
        runStop(shared_from_this(), running);
    }
    co_await running;
}

QCoro::Task<> CaptureLease::runStop(std::shared_ptr<CaptureLease> self, Completion<void> done) {
    std::shared_ptr<rtc::MediaStream> stream;
    try {
        stream = co_await self->stream();
    } catch (...) {
        // The capture never started: nothing to stop.
        done.resolve();
        co_return;
    }
    try {
        co_await self->stopStream(stream);
        done.resolve();
    } catch (...) {
        self->m_stop.reset();
        done.reject(std::current_exception());
    }
}

QCoro::Task<> CaptureLease::stopStream(std::shared_ptr<rtc::MediaStream> stream) {
    for (const auto& track : stream->tracks()) co_await track->stop();
    co_await stream->dispose();
}

} // namespace corvana
