#include "services/signaling/signaling_controller.h"

#include "services/signaling/signaling_service.h"

namespace corvana {

SignalingController::SignalingController(SignalingService& service, QObject* parent)
    : QObject(parent), m_state(service.state()) {
    m_subscription = QObject::connect(&service, &SignalingService::changed, this, [this, &service] {
        m_state = service.state();
        Q_EMIT changed();
    });
}

SignalingController::~SignalingController() { unsubscribe(); }

void SignalingController::unsubscribe() { QObject::disconnect(m_subscription); }

} // namespace corvana
