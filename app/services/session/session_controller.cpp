#include "services/session/session_controller.h"

#include "services/session/session_service.h"

namespace corvana {

SessionController::SessionController(SessionService& service, QObject* parent)
    : QObject(parent), m_state(service.state()) {
    m_subscription = QObject::connect(&service, &SessionService::changed, this, [this, &service] {
        m_state = service.state();
        Q_EMIT changed();
    });
}

SessionController::~SessionController() { unsubscribe(); }

void SessionController::unsubscribe() { QObject::disconnect(m_subscription); }

} // namespace corvana
