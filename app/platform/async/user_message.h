#pragma once

#include "user_error.h"

#include <QString>

#include <exception>

namespace corvana {

// The sentence to show for a failure: a UserError's own message, anything else `fallback` (a
// platform fault's text is not written for users and may name paths or internals).
inline QString userMessage(const std::exception_ptr& failure, const QString& fallback) {
    if (!failure) return fallback;
    try {
        std::rethrow_exception(failure);
    } catch (const UserError& e) {
        return e.message();
    } catch (...) {
        return fallback;
    }
}

// A failure's own text for the log: what() of a std::exception, or a placeholder.
inline QString failureText(const std::exception_ptr& failure) {
    if (!failure) return QStringLiteral("(no failure)");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("(unknown failure)");
    }
}

} // namespace corvana
