#include "services/input/host_capabilities_service.h"

#include "services/input/input_injector.h"
#include "services/input/macos_input_injector.h"

#include <QGuiApplication>

namespace corvana {

HostCapabilitiesService::HostCapabilitiesService(std::shared_ptr<InputInjector> injector, QObject* parent)
    : QObject(parent), m_injector(std::move(injector)) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_lifecycle = connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) onApplicationResumed();
        });
    }
    refresh();
}

void HostCapabilitiesService::onApplicationResumed() {
    if (!m_disposed) refresh();
}

bool HostCapabilitiesService::probesInjector() const {
    const InjectorKind kind = m_injector->kind();
    return kind != InjectorKind::windows && kind != InjectorKind::unsupported;
}

void HostCapabilitiesService::notify() {
    if (!m_disposed) Q_EMIT changed();
}

QCoro::Task<> HostCapabilitiesService::refresh() {
    return m_inFlight.run([this] { return runRefresh(); });
}

QCoro::Task<> HostCapabilitiesService::request(HostPermission permission, bool openSettings) {
    return m_inFlight.run([this, permission, openSettings] { return runRequest(permission, openSettings); });
}

QCoro::Task<> HostCapabilitiesService::runRefresh() {
    auto alive = m_alive.token();
    m_busy = true;
    m_error.reset();
    notify();
    if (probesInjector()) {
        try {
            co_await m_injector->refresh();
        } catch (...) {
            if (alive) m_error = refreshError;
        }
    }
    if (!alive) co_return;
    m_busy = false;
    notify();
}

QCoro::Task<> HostCapabilitiesService::runRequest(HostPermission permission, bool openSettings) {
    if (m_busy) co_return;
    auto alive = m_alive.token();
    m_busy = true;
    m_error.reset();
    notify();
    bool failed = false;
    try {
        if (auto* mac = dynamic_cast<MacOsInputInjector*>(m_injector.get())) {
            if (openSettings)
                co_await mac->openPermissionSettings(permission);
            else
                co_await mac->requestPermission(permission);
        }
    } catch (...) {
        failed = true;
    }
    if (!failed && probesInjector() && alive) {
        try {
            co_await m_injector->refresh();
        } catch (...) {
            failed = true;
        }
    }
    if (!alive) co_return;
    if (failed) m_error = requestError;
    m_busy = false;
    notify();
}

void HostCapabilitiesService::dispose() {
    m_disposed = true;
    QObject::disconnect(m_lifecycle);
}

QList<PermissionStatus> HostCapabilitiesService::permissions() const {
    const auto* mac = dynamic_cast<const MacOsInputInjector*>(m_injector.get());
    if (!mac) return {};
    return {{HostPermission::screenRecording, mac->screenRecordingGranted()},
            {HostPermission::accessibility, mac->accessibilityGranted()}};
}

QString HostCapabilitiesService::capabilityMessage() const {
    if (m_error) return *m_error;
    if (const auto* mac = dynamic_cast<const MacOsInputInjector*>(m_injector.get())) {
        if (!mac->bridgeAvailable()) return mac->unavailableReason();
        if (!mac->screenRecordingGranted())
            return QStringLiteral("Screen Recording permission is required before this Mac can host. Connecting to "
                                  "another device is still available.");
        if (mac->accessibilityGranted())
            return QStringLiteral("Screen sharing and remote control are available. Every session starts view-only.");
        return mac->unavailableReason();
    }
    if (m_injector->canControl()) return QStringLiteral("Remote mouse and keyboard control is available on this host.");
    return m_injector->unavailableReason();
}

} // namespace corvana
