#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>

namespace corvana {

// One mouse, wheel or keyboard event from the viewer to the host. Positions are fractions of
// the shared monitor (0.0 first pixel, 1.0 last); keys are USB HID usages of the physical key.
class RemoteInput {
public:
    static constexpr int minUsage = 0x70004;
    static constexpr int maxUsage = 0x700E7;
    static constexpr double maxScroll = 1200.0;

    static RemoteInput move(double x, double y);
    static RemoteInput button(int button, bool down, double x, double y);
    static RemoteInput scroll(double dx, double dy, double x, double y);
    static RemoteInput key(int usage, bool down);
    static const RemoteInput& release();

    // Host side: the decoded object of an "input" message, or none when it breaks a rule.
    // "type" and "token" are checked by the caller and not looked at here.
    static std::optional<RemoteInput> parse(const nlohmann::json& map);

    const QString& event() const { return m_event; }
    // The event's fields in wire order.
    const nlohmann::ordered_json& fields() const { return m_fields; }

    // {"type":"input","event":…,"token":…, fields…}
    nlohmann::ordered_json toJson(const QString& token) const;

    bool operator==(const RemoteInput&) const = default;

private:
    RemoteInput(QString event, nlohmann::ordered_json fields) : m_event(std::move(event)), m_fields(std::move(fields)) {}

    QString m_event;
    nlohmann::ordered_json m_fields;
};

} // namespace corvana
