#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace corvana::BoundedJson {

// The deepest nesting of arrays and objects accepted from outside (wire frames, data-channel
// messages, files other programs can write). Our messages are at most three levels deep; 32
// leaves room for members a receiver ignores while keeping nlohmann's recursive walks (dump,
// copy, comparison) far from the end of the stack. `{}` and `[]` are one level each.
inline constexpr int maxDepth = 32;

// Whether `text` opens more than `limit` arrays or objects inside one another. Brackets inside
// JSON strings do not count. An iterative scan: it never recurses, whatever the text holds.
bool exceedsDepth(std::string_view text, int limit = maxDepth);

// The only way outside text becomes JSON: the parsed value, or none when the text is not JSON or
// nests deeper than `limit`. A refused text is never parsed, so no tree of it is ever built.
std::optional<nlohmann::json> parse(std::string_view text, int limit = maxDepth);

} // namespace corvana::BoundedJson
