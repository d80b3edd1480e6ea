/*
 * Pairs a load status with its value or its failure reason; the constructor is private, so the
 * three factories set status, value and error together.
 */
#pragma once

#include <QString>

#include <optional>

namespace corvana {

// The state of a value that is produced asynchronously: still loading, available, or failed
// with a reason.
template <typename T>
class AsyncValue {
public:
    enum class Status { loading, available, failed };

    static AsyncValue loading() { return AsyncValue(Status::loading, std::nullopt, {}); }
    static AsyncValue available(T value) { return AsyncValue(Status::available, std::move(value), {}); }
    static AsyncValue failed(QString error) { return AsyncValue(Status::failed, std::nullopt, std::move(error)); }

    Status status() const { return m_status; }
    bool isAvailable() const { return m_status == Status::available; }
    // Empty while loading and after a failure, so test isAvailable() before dereferencing.
    const std::optional<T>& value() const { return m_value; }
    // Filled only by failed(), which accepts an empty text too; tell a failure by status(), not by
    // this.
    const QString& error() const { return m_error; }

private:
    AsyncValue(Status status, std::optional<T> value, QString error)
        : m_status(status), m_value(std::move(value)), m_error(std::move(error)) {}

    Status m_status;
    std::optional<T> m_value;
    QString m_error;
};

} // namespace corvana
