#include "services/session/control_messages.h"

namespace corvana::ControlMessages {

nlohmann::ordered_json typeOnly(const char* type) { return {{"type", type}}; }

nlohmann::ordered_json withReason(const char* type, const QString& reason) {
    return {{"type", type}, {"reason", reason.toStdString()}};
}

nlohmann::ordered_json ping(const QString& id) { return {{"type", "ping"}, {"id", id.toStdString()}}; }

nlohmann::ordered_json pong(const QString& id) { return {{"type", "pong"}, {"id", id.toStdString()}}; }

nlohmann::ordered_json quality(const QString& value, const QString& id) {
    return {{"type", "quality"}, {"value", value.toStdString()}, {"id", id.toStdString()}};
}

nlohmann::ordered_json qualityReply(bool applied, const QString& id, const QString& value) {
    return {{"type", applied ? "quality_applied" : "quality_error"},
            {"id", id.toStdString()},
            {"value", value.toStdString()}};
}

nlohmann::ordered_json secureAttention(const QString& token) {
    return {{"type", "secure_attention"}, {"token", token.toStdString()}};
}

} // namespace corvana::ControlMessages
