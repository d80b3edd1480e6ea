#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace corvana::ControlMessages {

// Builders for the small JSON messages the session sends. They live outside the coroutines
// that send them: GCC 12 miscompiles brace-initialised JSON inside a coroutine body. Keys stay
// in the documented order on the wire.

nlohmann::ordered_json typeOnly(const char* type);
nlohmann::ordered_json withReason(const char* type, const QString& reason);
nlohmann::ordered_json ping(const QString& id);
nlohmann::ordered_json pong(const QString& id);
nlohmann::ordered_json quality(const QString& value, const QString& id);
nlohmann::ordered_json qualityReply(bool applied, const QString& id, const QString& value);
nlohmann::ordered_json secureAttention(const QString& token);

} // namespace corvana::ControlMessages
