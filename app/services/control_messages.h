#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace corvana::ControlMessages {

// Builders for the small JSON messages the session sends. They live outside the coroutines
// that send them: GCC 12 miscompiles brace-initialised JSON inside a coroutine body.

nlohmann::json typeOnly(const char* type);
nlohmann::json withReason(const char* type, const QString& reason);
nlohmann::json ping(const QString& id);
nlohmann::json pong(const QString& id);
nlohmann::json quality(const QString& value, const QString& id);
nlohmann::json qualityReply(bool applied, const QString& id, const QString& value);
nlohmann::json secureAttention(const QString& token);

} // namespace corvana::ControlMessages
