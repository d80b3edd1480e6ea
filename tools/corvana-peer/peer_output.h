#pragma once

#include <nlohmann/json.hpp>

namespace corvana::peer {

// One JSON object per line on standard output, flushed at once so a parent process reading the
// pipe sees every event as it happens.
void emitEvent(const nlohmann::ordered_json& event);

} // namespace corvana::peer
