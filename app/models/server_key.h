#pragma once

#include <QString>

namespace corvana {

// The SHA-256 digest of the UTF-8 server URL as 64 lower-case hex characters. It scopes saved
// devices and history to one signaling server.
QString serverKeyFor(const QString& serverUrl);

} // namespace corvana
