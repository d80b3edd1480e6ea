#pragma once

#include <QString>

#include <stdexcept>

namespace corvana {

// Data from outside (the network, a file, a stored record) did not have the required form.
// The text is the sentence callers show or log.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace corvana
