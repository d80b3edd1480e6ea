#pragma once

#include <QString>

#include <optional>

namespace corvana {

enum class SignalingStatus { disconnected, connecting, registering, connected, reconnecting };

// The lower-camel-case name of a status ("reconnecting"), for views and logs.
QString signalingStatusName(SignalingStatus status);

// What the signaling client shows about its connection. Immutable: every change builds a new
// value with copyWith.
class SignalingState {
public:
    SignalingState(SignalingStatus status, std::optional<QString> deviceId, QString message, bool isError)
        : m_status(status), m_deviceId(std::move(deviceId)), m_message(std::move(message)), m_isError(isError) {}

    // disconnected, "Loading your connection settings…", no ID, not an error.
    static SignalingState initial();

    SignalingStatus status() const { return m_status; }
    const std::optional<QString>& deviceId() const { return m_deviceId; }
    const QString& message() const { return m_message; }
    bool isError() const { return m_isError; }

    // Always replaces the message; the other fields only when given. To clear the ID pass
    // std::make_optional(std::optional<QString>()); a bare std::nullopt means "not given".
    SignalingState copyWith(QString message, std::optional<SignalingStatus> status = std::nullopt,
                            std::optional<std::optional<QString>> deviceId = std::nullopt,
                            std::optional<bool> isError = std::nullopt) const;

    bool operator==(const SignalingState&) const = default;

private:
    SignalingStatus m_status;
    std::optional<QString> m_deviceId;
    QString m_message;
    bool m_isError;
};

} // namespace corvana
