#pragma once

#include <QMetaObject>
#include <QCoreApplication>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace corvana {

// A one-shot result that any number of coroutines can await. The first settle() wins; later
// ones are ignored. Waiters are resumed from the event loop, never inside settle(), so the
// code that settles never re-enters itself through a waiter.
template <typename T>
class Completion {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        bool settled = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    Completion() : m_state(std::make_shared<State>()) {}

    bool isSettled() const { return m_state->settled; }

    template <typename U = T>
        requires(!std::is_void_v<U>)
    void resolve(U value) {
        if (m_state->settled) return;
        m_state->value.emplace(std::move(value));
        settle();
    }

    void resolve()
        requires std::is_void_v<T>
    {
        if (m_state->settled) return;
        m_state->value.emplace();
        settle();
    }

    void reject(std::exception_ptr error) {
        if (m_state->settled) return;
        m_state->error = std::move(error);
        settle();
    }

    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->settled; }
            void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
            T await_resume() const {
                if (state->error) std::rethrow_exception(state->error);
                if constexpr (!std::is_void_v<T>) return *state->value;
            }
        };
        return Awaiter{m_state};
    }

private:
    void settle() {
        m_state->settled = true;
        auto waiters = std::move(m_state->waiters);
        m_state->waiters.clear();
        for (auto h : waiters) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace corvana
