#pragma once

#include <memory>

namespace corvana {

// Lets a suspended coroutine find out whether the object it belongs to still exists.
// The owner holds an AliveGuard member; a coroutine copies a token before each co_await
// and checks it afterwards:
//     auto alive = m_alive.token();
//     co_await something();
//     if (!alive) co_return;
class AliveGuard {
public:
    class Token {
    public:
        explicit operator bool() const noexcept { return m_flag && *m_flag; }

    private:
        friend class AliveGuard;
        explicit Token(std::shared_ptr<const bool> flag) : m_flag(std::move(flag)) {}
        std::shared_ptr<const bool> m_flag;
    };

    AliveGuard() = default;
    AliveGuard(const AliveGuard&) = delete;
    AliveGuard& operator=(const AliveGuard&) = delete;
    ~AliveGuard() { *m_flag = false; }

    Token token() const { return Token(m_flag); }

private:
    std::shared_ptr<bool> m_flag = std::make_shared<bool>(true);
};

} // namespace corvana
