/*
 * Turns text into JSON in two passes: a flat scan measures the nesting, and nlohmann's parser runs
 * only if the scan stays within the limit.
 */
#include "bounded_json.h"

namespace corvana::BoundedJson {

bool exceedsDepth(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // A backslash shields just the next character, so an escaped quote does not end the
            // string and a bracket after it stays uncounted.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            // With a limit of 2, the third nested opener returns here and the rest is not read.
            if (++depth > limit) return true;
            break;
        case ']':
        case '}':
            // Unbalanced closers make the text invalid; the parser refuses it.
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
    return false;
}

std::optional<nlohmann::json> parse(std::string_view text, int limit) {
    if (exceedsDepth(text, limit)) return std::nullopt;
    // The false turns exceptions off: malformed text yields a discarded value, reported below as
    // none.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

} // namespace corvana::BoundedJson
