/*
 * Gathers state from the container's providers in one pass, and leaves the package information
 * behind a callback so that it is fetched when the callback runs.
 */
#include "diagnostics_sources.h"

#include "models/app_settings.h"
#include "providers/app_container.h"
#include "services/records/ui_event_log.h"
#include "services/records/ui_preferences_controller.h"
#include "services/session/session_controller.h"
#include "services/settings/settings_controller.h"
#include "services/signaling/signaling_controller.h"

#include <QUrl>

namespace corvana {

DiagnosticsSources diagnosticsSourcesFrom(AppContainer& container) {
    DiagnosticsSources sources;
    sources.signalingStatus = container.signalingStateProvider().status();
    sources.sessionPhase = container.sessionStateProvider().phase();
    const auto& preferences = container.uiPreferencesProvider().state();
    // The check must come first because value() is dereferenced; without preferences the field
    // keeps its initial value.
    if (preferences.isAvailable()) sources.logLevel = preferences.value()->logLevel();
    sources.events = container.uiEventLogProvider().events();
    const auto& settings = container.settingsProvider().state();
    const QString url = settings.isAvailable() ? settings.value()->serverUrl() : container.defaultSettings().serverUrl();
    // Only the scheme: the host, path and query stay out of the report.
    sources.transportScheme = QUrl(url.trimmed()).scheme().toLower();
    // The callback holds the container by reference, so the container must outlive the returned
    // sources.
    sources.packageInfo = [&container] { return container.packageInfoProvider(); };
    return sources;
}

} // namespace corvana
