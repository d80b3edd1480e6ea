#pragma once

#include "services/records/diagnostics_service.h"

namespace corvana {

class AppContainer;

// What "Copy diagnostics" reads from the running services at the moment of copying: the
// signaling status, the session phase, the UI log level (none while preferences are not
// available), the kept event names, the signaling URL's scheme and the package information.
DiagnosticsSources diagnosticsSourcesFrom(AppContainer& container);

} // namespace corvana
