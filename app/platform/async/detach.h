#pragma once

#include <QLoggingCategory>
#include <qcoro/qcorotask.h>

#include <exception>

namespace corvana {

// Lets `task` run to its end without anyone awaiting it. A failure nobody awaits would vanish
// with the task, so it is logged under `category` as "<what> failed: <reason>". `what` must be a
// string literal (it is kept, not copied).
template <typename T>
void detach(QCoro::Task<T> task, const QLoggingCategory& category, const char* what) {
    // A named coroutine, not a lambda: its frame owns its parameters (see coroutine-pitfalls).
    struct Runner {
        static QCoro::Task<> run(QCoro::Task<T> task, const QLoggingCategory& category, const char* what) {
            try {
                co_await std::move(task);
            } catch (const std::exception& e) {
                qCWarning(category).noquote() << what << "failed:" << e.what();
            } catch (...) {
                qCWarning(category).noquote() << what << "failed";
            }
        }
    };
    auto running = Runner::run(std::move(task), category, what);
    Q_UNUSED(running);
}

} // namespace corvana
