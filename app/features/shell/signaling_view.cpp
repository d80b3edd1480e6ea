/*
 * Presents the signaling connection to QML by reading SignalingController on each call and sending
 * retry and stop to SignalingService. The controller's changed signal is passed on as the view's
 * own, which refreshes the bound properties.
 */
#include "signaling_view.h"

#include "l10n/sentences.h"
#include "models/device_id.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "services/signaling/signaling_controller.h"
#include "services/signaling/signaling_service.h"

namespace corvana {

SignalingView::SignalingView(SignalingController& state, SignalingService& service, QObject* parent)
    : QObject(parent), m_state(state), m_service(service) {
    connect(&m_state, &SignalingController::changed, this, &SignalingView::changed);
}

SignalingView::Status SignalingView::status() const {
    // A cast by number: Status must keep the order of the controller's enum.
    return static_cast<Status>(static_cast<int>(m_state.state().status()));
}

QString SignalingView::statusName() const { return m_state.status(); }
QString SignalingView::statusLabel() const { return S::signalingStatusLabel(m_state.status()); }
QString SignalingView::deviceId() const { return m_state.deviceId(); }

QString SignalingView::deviceIdText() const {
    const QString id = deviceId();
    // An empty ID gets the placeholder and never reaches DeviceId::format().
    return id.isEmpty() ? QStringLiteral("— — —") : DeviceId::format(id);
}

QString SignalingView::message() const { return m_state.message(); }
bool SignalingView::isError() const { return m_state.isError(); }

// The call's result goes to detach(), so QML gets no return value.
void SignalingView::retry() { detach(m_service.connect(), lcSignaling(), "Connecting to the server"); }
void SignalingView::stop() { detach(m_service.disconnect(), lcSignaling(), "Leaving the server"); }

} // namespace corvana
