/*
 * Builds input events and converts them to and from JSON. The factories store an event name and
 * its fields without checking ranges; parse() checks a received object and then calls the same
 * factories, so an accepted event has the same form as one built locally.
 */
#include "remote_input.h"

#include <cmath>

namespace corvana {

namespace {

using Json = nlohmann::ordered_json;

// Integers are accepted as well as reals, and both bounds are inclusive. A missing, mistyped or
// out-of-range member gives the same none.
std::optional<double> numberIn(const nlohmann::json& map, const char* key, double low, double high) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    // NaN compares false with both bounds, so the range test alone would let it through.
    if (!std::isfinite(value) || value < low || value > high) return std::nullopt;
    return value;
}

// Integers only: a JSON real such as 4.0 is refused.
std::optional<std::int64_t> integerIn(const nlohmann::json& map, const char* key, std::int64_t low,
                                      std::int64_t high) {
    // The bound `high` must not be negative, because the unsigned check below casts it.
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number_integer()) return std::nullopt;
    // Unsigned values beyond the signed range would wrap when read as int64.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(high)) return std::nullopt;
    const auto value = it->get<std::int64_t>();
    if (value < low || value > high) return std::nullopt;
    return value;
}

// Only true and false count; 0, 1 or "true" gives none.
std::optional<bool> booleanIn(const nlohmann::json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

} // namespace

RemoteInput RemoteInput::move(double x, double y) {
    // ordered_json keeps insertion order and toJson() copies the fields in turn, so the order of
    // these assignments is the order on the wire.
    Json fields = Json::object();
    fields["x"] = x;
    fields["y"] = y;
    return RemoteInput(QStringLiteral("move"), std::move(fields));
}

RemoteInput RemoteInput::button(int button, bool down, double x, double y) {
    Json fields = Json::object();
    fields["button"] = button;
    fields["down"] = down;
    fields["x"] = x;
    fields["y"] = y;
    return RemoteInput(QStringLiteral("button"), std::move(fields));
}

RemoteInput RemoteInput::scroll(double dx, double dy, double x, double y) {
    Json fields = Json::object();
    fields["dx"] = dx;
    fields["dy"] = dy;
    fields["x"] = x;
    fields["y"] = y;
    return RemoteInput(QStringLiteral("scroll"), std::move(fields));
}

// The usage is stored as given; one outside minUsage to maxUsage is refused by parse() at the
// receiving end.
RemoteInput RemoteInput::key(int usage, bool down) {
    Json fields = Json::object();
    fields["usage"] = usage;
    fields["down"] = down;
    return RemoteInput(QStringLiteral("key"), std::move(fields));
}

// This event has no fields, so one instance, built on the first call, serves all callers.
const RemoteInput& RemoteInput::release() {
    static const RemoteInput value(QStringLiteral("release"), Json::object());
    return value;
}

std::optional<RemoteInput> RemoteInput::parse(const nlohmann::json& map) {
    if (!map.is_object()) return std::nullopt;
    const auto eventIt = map.find("event");
    if (eventIt == map.end() || !eventIt->is_string()) return std::nullopt;
    const std::string& event = eventIt->get_ref<const std::string&>();

    // Release and key events carry no position, so they are handled before x and y are required.
    if (event == "release") return release();
    if (event == "key") {
        const auto usage = integerIn(map, "usage", minUsage, maxUsage);
        const auto down = booleanIn(map, "down");
        if (!usage || !down) return std::nullopt;
        // The cast loses nothing, as integerIn() has already limited the value to maxUsage.
        return key(static_cast<int>(*usage), *down);
    }

    const auto x = numberIn(map, "x", 0.0, 1.0);
    const auto y = numberIn(map, "y", 0.0, 1.0);
    if (!x || !y) return std::nullopt;
    if (event == "move") return move(*x, *y);
    if (event == "button") {
        const auto number = integerIn(map, "button", 1, 5);
        const auto down = booleanIn(map, "down");
        if (!number || !down) return std::nullopt;
        return button(static_cast<int>(*number), *down, *x, *y);
    }
    if (event == "scroll") {
        // The sign gives the direction, so the range runs from -1200 to 1200 on each axis.
        const auto dx = numberIn(map, "dx", -maxScroll, maxScroll);
        const auto dy = numberIn(map, "dy", -maxScroll, maxScroll);
        if (!dx || !dy) return std::nullopt;
        return scroll(*dx, *dy, *x, *y);
    }
    // An unknown event name is refused even when its position is valid.
    return std::nullopt;
}

nlohmann::ordered_json RemoteInput::toJson(const QString& token) const {
    Json out = Json::object();
    out["type"] = "input";
    out["event"] = m_event.toStdString();
    out["token"] = token.toStdString();
    // No factory uses a field called type, event or token, so this loop overwrites none of the
    // three set above; a new field must keep to that.
    for (const auto& [key, value] : m_fields.items()) out[key] = value;
    return out;
}

} // namespace corvana
