#include "services/signaling/signaling_session_port.h"

#include "services/signaling/signaling_service.h"

namespace corvana {

SignalingSessionPort::SignalingSessionPort(SignalingService& service, QObject* parent)
    : SignalingPort(parent), m_service(service) {
    connect(&m_service, &SignalingService::changed, this, &SignalingPort::changed);
    connect(&m_service, &SignalingService::message, this, &SignalingPort::message);
}

SignalingStatus SignalingSessionPort::status() const { return m_service.state().status(); }

std::optional<QString> SignalingSessionPort::deviceId() const { return m_service.state().deviceId(); }

bool SignalingSessionPort::send(const nlohmann::json& message) { return m_service.send(message); }

QCoro::Task<std::optional<TurnCredentials>> SignalingSessionPort::freshTurnCredentials() {
    return m_service.freshTurnCredentials();
}

QCoro::Task<std::optional<TurnCredentials>> SignalingSessionPort::refreshTurnCredentials() {
    return m_service.refreshTurnCredentials();
}

} // namespace corvana
