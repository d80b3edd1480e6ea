#pragma once

#include "completion.h"
#include "user_error.h"

#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace corvana {

namespace detail {
template <typename T>
QCoro::Task<void> forwardInto(QCoro::Task<T> task, Completion<T> done) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            done.resolve();
        } else {
            done.resolve(co_await std::move(task));
        }
    } catch (...) {
        done.reject(std::current_exception());
    }
}
} // namespace detail

// Awaits `task` for at most `limit`. When the limit runs out first this throws TimeoutError;
// the task itself keeps running to its end and its late result is dropped.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    Completion<T> done;
    detail::forwardInto(std::move(task), done);
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, [done]() mutable {
        done.reject(std::make_exception_ptr(TimeoutError()));
    });
    timer->start(limit);
    struct StopTimer {
        std::shared_ptr<QTimer> timer;
        ~StopTimer() { timer->stop(); }
    } stop{timer};
    co_return co_await done;
}

} // namespace corvana
