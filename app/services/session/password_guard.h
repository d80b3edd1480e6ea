#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>

namespace corvana {

struct PasswordDecision {
    bool allowed = false;
    QString reason; // "valid", "invalid_password" or "locked_out"
    int retryAfterSeconds = 0;

    bool operator==(const PasswordDecision&) const = default;
};

// Limits wrong session passwords: after five wrong ones in a row every request is refused for
// five minutes, whoever sends it.
class PasswordGuard {
public:
    static constexpr int maxFailures = 5;
    static constexpr std::int64_t lockoutMs = 300'000;
    static constexpr int maxCandidateLength = 128;

    // Milliseconds on a clock that only moves forward.
    using Clock = std::function<std::int64_t()>;

    // UTC wall time taken once at creation plus a monotonic stopwatch, so changing the system
    // clock neither shortens nor extends a lockout.
    PasswordGuard();
    explicit PasswordGuard(Clock clock);

    PasswordDecision check(const nlohmann::json& candidate, const QString& expected);

    // Constant-time over the expected password: the loop always runs its full length.
    static bool matches(const nlohmann::json& candidate, const QString& expected);

private:
    Clock m_clock;
    int m_failures = 0;
    std::optional<std::int64_t> m_lockedUntil;
};

} // namespace corvana
