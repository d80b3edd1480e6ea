#pragma once

#include <QString>

#include <stdexcept>

namespace corvana {

// A failure whose text is a complete sentence meant for the user. Services throw it and the
// boundary that owns the state turns it into a message; anything else is a programming or
// platform fault.
class UserError : public std::runtime_error {
public:
    explicit UserError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// Thrown by withTimeout when the bound runs out before the awaited work finished.
class TimeoutError : public std::runtime_error {
public:
    TimeoutError() : std::runtime_error("operation timed out") {}
};

} // namespace corvana
