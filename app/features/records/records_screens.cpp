#include "records_screens.h"

#include "address_book_view_model.h"
#include "connection_gate.h"
#include "device_editor_view_model.h"
#include "features/host/host_capabilities_card_view_model.h"
#include "features/settings/diagnostics_sources.h"
#include "features/settings/settings_view_model.h"
#include "features/settings/startup_launch_at_login.h"
#include "file_dialog_requests.h"
#include "providers/app_container.h"
#include "providers/records_entries.h"
#include "recent_strip_view_model.h"
#include "recent_view_model.h"
#include "services/desktop/startup_enabled_controller.h"

#include <QQmlEngine>

namespace corvana {

namespace {

// The page that asked owns the view model; the JavaScript collector never does.
QObject* ownedBy(QObject* viewModel) {
    QQmlEngine::setObjectOwnership(viewModel, QQmlEngine::CppOwnership);
    return viewModel;
}

} // namespace

RecordsScreens::RecordsScreens(AppContainer& container, Clipboard& clipboard, QObject* parent)
    : QObject(parent), m_container(container), m_clipboard(clipboard), m_gate(new ConnectionGate(this)),
      m_fileDialogs(std::make_shared<FileDialogRequests>()) {
    // "Add device" and "Edit" hand the dialog an editor typed by its class name.
    qRegisterMetaType<DeviceEditorViewModel*>();
    m_gate->follow(container.signalingStateProvider(), container.sessionStateProvider());
    container.recordsEntries().setFileDialogs(m_fileDialogs);
}

RecordsScreens::~RecordsScreens() = default;

QObject* RecordsScreens::fileDialogs() const { return m_fileDialogs.get(); }

QObject* RecordsScreens::addressBook(QObject* page) {
    AppContainer* container = &m_container;
    auto scope = [container] { return container->serverScopeProvider(); };
    return ownedBy(new AddressBookViewModel(m_container.recordsEntries(), scope, m_gate, page));
}

QObject* RecordsScreens::recent(QObject* page) {
    return ownedBy(new RecentViewModel(m_container.recordsEntries(), m_gate, &QDateTime::currentDateTime, page));
}

QObject* RecordsScreens::recentStrip(QObject* page) {
    return ownedBy(new RecentStripViewModel(m_container.recordsEntries(), m_gate, page));
}

QObject* RecordsScreens::settings(QObject* page) {
    SettingsViewModel::Dependencies deps;
    // Reading the system's launch-at-login state waits until a Settings page first asks.
    if (!m_launchAtLogin) {
        m_launchAtLogin = std::make_unique<StartupLaunchAtLogin>(m_container.startupServiceProvider(),
                                                                 m_container.startupEnabledProvider());
    }
    deps.launchAtLogin = m_launchAtLogin.get();
    deps.clipboard = &m_clipboard;
    AppContainer* container = &m_container;
    deps.diagnostics = [container] { return diagnosticsSourcesFrom(*container); };
    return ownedBy(new SettingsViewModel(m_container.recordsEntries(), std::move(deps), page));
}

QObject* RecordsScreens::hostCapabilities(QObject* page) {
    return ownedBy(new HostCapabilitiesCardViewModel(m_container.hostCapabilitiesProvider(), page));
}

} // namespace corvana
