#pragma once

#include "completion.h"

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <type_traits>
#include <utility>

namespace corvana {

// Runs asynchronous steps one after another: a step starts only after the previous one has
// finished, whether it succeeded or failed. A failure reaches the caller of that step only;
// the queue goes on with the next one.
class SerialQueue {
    struct State {
        bool busy = false;
        std::deque<Completion<void>> waiting;

        void release() {
            if (waiting.empty()) {
                busy = false;
                return;
            }
            auto next = std::move(waiting.front());
            waiting.pop_front();
            next.resolve(); // stays busy: the turn passes straight to the next step
        }
    };

public:
    SerialQueue() = default;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // `step` is a callable returning a QCoro::Task<T>; it is only called once its turn comes.
    // Taken by reference and copied here, outside any coroutine: GCC 12 destroys the captures
    // of a lambda temporary twice when it appears in a co_await expression (GCC PR 100611), so
    // callers inside coroutines pass a named lambda.
    template <typename Step>
    auto enqueue(Step&& step) -> decltype(step()) {
        return run(m_state, std::decay_t<Step>(std::forward<Step>(step)));
    }

    // Steps started or waiting, for tests and diagnostics.
    bool isIdle() const { return !m_state->busy; }

private:
    template <typename Step>
    static auto run(std::shared_ptr<State> state, Step step) -> decltype(step()) {
        if (state->busy) {
            Completion<void> turn;
            state->waiting.push_back(turn);
            co_await turn;
        } else {
            state->busy = true;
        }
        struct Release {
            std::shared_ptr<State> state;
            ~Release() { state->release(); }
        } release{state};
        co_return co_await step();
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace corvana
