#include "host_capabilities_card_view_model.h"

#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "services/input/host_capabilities_service.h"
#include "services/input/input_injector.h"

#include <QVariantMap>

namespace corvana {

namespace {

QString displayName(HostPermission permission) {
    return permission == HostPermission::screenRecording ? QStringLiteral("Screen Recording")
                                                         : QStringLiteral("Accessibility");
}

QString description(HostPermission permission) {
    if (permission == HostPermission::screenRecording) {
        return QStringLiteral("Lets Corvana share the monitor you select. macOS may require you to quit and reopen "
                              "the app after granting access.");
    }
    return QStringLiteral("Lets an approved viewer use your mouse and keyboard after you enable Allow control.");
}

std::optional<HostPermission> permissionNamed(const QString& name) {
    for (HostPermission permission : {HostPermission::screenRecording, HostPermission::accessibility}) {
        if (hostPermissionName(permission) == name) return permission;
    }
    return std::nullopt;
}

} // namespace

HostCapabilitiesCardViewModel::HostCapabilitiesCardViewModel(HostCapabilitiesService& service, QObject* parent)
    : QObject(parent), m_service(service) {
    connect(&m_service, &HostCapabilitiesService::changed, this, &HostCapabilitiesCardViewModel::changed);
}

QString HostCapabilitiesCardViewModel::checkLabel() const {
    return m_service.busy() ? QStringLiteral("Checking…") : QStringLiteral("Check again");
}

bool HostCapabilitiesCardViewModel::idle() const { return !m_service.busy(); }

QString HostCapabilitiesCardViewModel::summary() const { return m_service.capabilityMessage(); }

bool HostCapabilitiesCardViewModel::approvalNoteVisible() const {
    if (!m_service.injector().canControl()) return false;
    if (m_service.injector().kind() != InjectorKind::macos) return true;
    // A Mac can only host once it may record the screen as well.
    for (const PermissionStatus& status : m_service.permissions()) {
        if (status.permission == HostPermission::screenRecording) return status.granted;
    }
    return false;
}

QVariantList HostCapabilitiesCardViewModel::permissions() const {
    QVariantList out;
    for (const PermissionStatus& status : m_service.permissions()) {
        const QString name = displayName(status.permission);
        out.append(QVariantMap{
            {QStringLiteral("permission"), hostPermissionName(status.permission)},
            {QStringLiteral("line"), name + QStringLiteral(": ") +
                                         (status.granted ? QStringLiteral("Granted") : QStringLiteral("Required"))},
            {QStringLiteral("description"), description(status.permission)},
            {QStringLiteral("granted"), status.granted},
            {QStringLiteral("requestLabel"), QStringLiteral("Request ") + name},
            {QStringLiteral("openLabel"), QStringLiteral("Open ") + name + QStringLiteral(" settings")},
        });
    }
    return out;
}

void HostCapabilitiesCardViewModel::checkAgain() {
    if (m_service.busy()) return;
    detach(m_service.refresh(), lcDesktop(), "Checking host capabilities");
}

void HostCapabilitiesCardViewModel::requestPermission(const QString& permission) { request(permission, false); }

void HostCapabilitiesCardViewModel::openPermissionSettings(const QString& permission) { request(permission, true); }

void HostCapabilitiesCardViewModel::request(const QString& permission, bool openSettings) {
    const std::optional<HostPermission> which = permissionNamed(permission);
    if (!which || m_service.busy()) return;
    detach(m_service.request(*which, openSettings), lcDesktop(), "Requesting a host permission");
}

} // namespace corvana
