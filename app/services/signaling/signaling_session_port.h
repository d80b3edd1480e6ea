#pragma once

#include "services/session/session_ports.h"

namespace corvana {

class SignalingService;

// Presents the signaling client to the session through SignalingPort.
class SignalingSessionPort final : public SignalingPort {
    Q_OBJECT
public:
    explicit SignalingSessionPort(SignalingService& service, QObject* parent = nullptr);

    SignalingStatus status() const override;
    std::optional<QString> deviceId() const override;
    bool send(const nlohmann::json& message) override;
    QCoro::Task<std::optional<TurnCredentials>> freshTurnCredentials() override;
    QCoro::Task<std::optional<TurnCredentials>> refreshTurnCredentials() override;

private:
    SignalingService& m_service;
};

} // namespace corvana
