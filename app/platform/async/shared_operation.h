#pragma once

#include "completion.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvana {

// Lets concurrent callers share one running operation: the first call starts it, calls made
// while it runs await the same outcome (value or failure), and a call after it finished starts
// a new one.
template <typename T>
class SharedOperation {
public:
    SharedOperation() = default;
    SharedOperation(const SharedOperation&) = delete;
    SharedOperation& operator=(const SharedOperation&) = delete;

    bool isRunning() const { return m_current.has_value(); }

    // `start` is taken by reference and called here, outside any coroutine (see SerialQueue on
    // GCC PR 100611).
    template <typename Start>
    QCoro::Task<T> run(Start&& start) {
        if (m_current) return await(*m_current);
        Completion<T> fresh;
        m_current = fresh;
        drive(m_slot, fresh, start());
        return await(fresh);
    }

private:
    struct Slot {
        SharedOperation* owner;
    };

    static QCoro::Task<T> await(Completion<T> completion) { co_return co_await completion; }

    static QCoro::Task<void> drive(std::shared_ptr<Slot> slot, Completion<T> done, QCoro::Task<T> task) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                finish(slot);
                done.resolve();
            } else {
                auto value = co_await std::move(task);
                finish(slot);
                done.resolve(std::move(value));
            }
        } catch (...) {
            finish(slot);
            done.reject(std::current_exception());
        }
    }

    static void finish(const std::shared_ptr<Slot>& slot) {
        if (slot->owner) slot->owner->m_current.reset();
    }

    std::optional<Completion<T>> m_current;
    std::shared_ptr<Slot> m_slot = std::make_shared<Slot>(Slot{this});

public:
    ~SharedOperation() { m_slot->owner = nullptr; }
};

} // namespace corvana
