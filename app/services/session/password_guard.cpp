#include "services/session/password_guard.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <nlohmann/json.hpp>

#include <memory>

namespace corvana {

namespace {
PasswordGuard::Clock systemClock() {
    const std::int64_t start = QDateTime::currentMSecsSinceEpoch();
    auto stopwatch = std::make_shared<QElapsedTimer>();
    stopwatch->start();
    return [start, stopwatch] { return start + stopwatch->elapsed(); };
}
} // namespace

PasswordGuard::PasswordGuard() : PasswordGuard(systemClock()) {}

PasswordGuard::PasswordGuard(Clock clock) : m_clock(std::move(clock)) {}

bool PasswordGuard::matches(const nlohmann::json& candidate, const QString& expected) {
    if (!candidate.is_string()) return false;
    const QString text = QString::fromStdString(candidate.get_ref<const std::string&>());
    if (text.isEmpty() || text.size() > maxCandidateLength) return false;

    const QByteArray given = text.toUtf8();
    const QByteArray wanted = expected.toUtf8();
    unsigned diff = static_cast<unsigned>(given.size() ^ wanted.size());
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= g ^ static_cast<unsigned char>(wanted[i]);
    }
    return diff == 0;
}

PasswordDecision PasswordGuard::check(const nlohmann::json& candidate, const QString& expected) {
    const std::int64_t now = m_clock();
    if (m_lockedUntil) {
        if (now < *m_lockedUntil) {
            const std::int64_t remaining = *m_lockedUntil - now;
            return {false, QStringLiteral("locked_out"), static_cast<int>((remaining + 999) / 1000)};
        }
        m_lockedUntil.reset();
        m_failures = 0;
    }
    if (matches(candidate, expected)) {
        m_failures = 0;
        return {true, QStringLiteral("valid"), 0};
    }
    ++m_failures;
    if (m_failures < maxFailures) return {false, QStringLiteral("invalid_password"), 0};
    m_lockedUntil = now + lockoutMs;
    return {false, QStringLiteral("locked_out"), static_cast<int>(lockoutMs / 1000)};
}

} // namespace corvana
