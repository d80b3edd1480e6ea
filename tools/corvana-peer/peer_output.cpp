/*
 * Serialises events without indentation, so the appended newline is the only line break.
 */
#include "peer_output.h"

#include <cstdio>

namespace corvana::peer {

void emitEvent(const nlohmann::ordered_json& event) {
    const std::string line = event.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace corvana::peer
