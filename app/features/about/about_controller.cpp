#include "about_controller.h"

#include "l10n/sentences.h"
#include "models/app_settings.h"
#include "platform/async/detach.h"
#include "platform/clipboard.h"
#include "platform/logging/log_categories.h"
#include "providers/app_container.h"
#include "services/records/diagnostics_service.h"
#include "services/records/ui_event_log.h"
#include "services/records/ui_preferences_controller.h"
#include "services/session/session_controller.h"
#include "services/settings/licence_registry.h"
#include "services/settings/settings_controller.h"
#include "services/signaling/signaling_controller.h"

#include <QPointer>
#include <QUrl>

namespace corvana {

namespace {

QCoro::Task<> copyThenReport(Clipboard& clipboard, DiagnosticsSources sources, QPointer<QObject> owner,
                             QJSValue done) {
    QString notice = DiagnosticsNotice::failed;
    try {
        notice = co_await copyDiagnostics(sources, clipboard);
    } catch (...) {
    }
    if (owner && done.isCallable()) done.call({QJSValue(notice)});
}

} // namespace

AboutController::AboutController(AppContainer& container, Clipboard& clipboard, QObject* parent)
    : QObject(parent), m_container(container), m_clipboard(clipboard) {
    detach(loadVersion(), lcUi(), "Reading the package version");
}

QCoro::Task<> AboutController::loadVersion() {
    QPointer<AboutController> self(this);
    QString line = QStringLiteral("Version unavailable");
    QString version;
    try {
        const PackageInfo info = co_await m_container.packageInfoProvider();
        if (!info.version.isEmpty()) {
            line = S::version(info.version, info.buildNumber);
            version = info.version;
        }
    } catch (...) {
    }
    if (!self) co_return;
    m_versionLine = line;
    m_version = version;
    Q_EMIT changed();
}

QVariantList AboutController::licences() const {
    QVariantList out;
    for (const LicenceRegistry::Entry& entry : m_container.licenceRegistry().entries()) {
        out.append(QVariantMap{{QStringLiteral("packages"), entry.packages.join(QStringLiteral(", "))},
                               {QStringLiteral("text"), entry.loadText ? entry.loadText() : QString()}});
    }
    return out;
}

void AboutController::copyDiagnostics(const QJSValue& done) {
    DiagnosticsSources sources;
    sources.signalingStatus = m_container.signalingStateProvider().status();
    sources.sessionPhase = m_container.sessionStateProvider().phase();
    const auto& prefs = m_container.uiPreferencesProvider().state();
    if (prefs.value()) sources.logLevel = prefs.value()->logLevel();
    sources.events = m_container.uiEventLogProvider().events();
    const auto& settings = m_container.settingsProvider().state();
    const QString url = settings.value() ? settings.value()->serverUrl() : m_container.defaultSettings().serverUrl();
    sources.transportScheme = QUrl(url).scheme();
    AppContainer* container = &m_container;
    sources.packageInfo = [container] { return container->packageInfoProvider(); };
    detach(copyThenReport(m_clipboard, sources, QPointer<QObject>(this), done), lcUi(), "Copying diagnostics");
}

} // namespace corvana
