#include "control_messages.h"

namespace corvana::ControlMessages {

nlohmann::json typeOnly(const char* type) { return {{"type", type}}; }

nlohmann::json withReason(const char* type, const QString& reason) {
    return {{"type", type}, {"reason", reason.toStdString()}};
}

nlohmann::json ping(const QString& id) { return {{"type", "ping"}, {"id", id.toStdString()}}; }

nlohmann::json pong(const QString& id) { return {{"type", "pong"}, {"id", id.toStdString()}}; }

nlohmann::json quality(const QString& value, const QString& id) {
    return {{"type", "quality"}, {"value", value.toStdString()}, {"id", id.toStdString()}};
}

nlohmann::json qualityReply(bool applied, const QString& id, const QString& value) {
    return {{"type", applied ? "quality_applied" : "quality_error"},
            {"id", id.toStdString()},
            {"value", value.toStdString()}};
}

nlohmann::json secureAttention(const QString& token) {
    return {{"type", "secure_attention"}, {"token", token.toStdString()}};
}

} // namespace corvana::ControlMessages
