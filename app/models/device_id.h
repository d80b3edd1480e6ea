#pragma once

#include <QString>

#include <optional>

namespace corvana::DeviceId {

// Nine digits, the first not zero. Every ID taken from the network or from storage is
// checked against this pattern.
inline constexpr const char* pattern = "^[1-9]\\d{8}$";

bool matchesPattern(const QString& text);

// The text with every character that is not a decimal digit removed.
QString digits(const QString& text);

// The digits in groups of three from the left, joined by single spaces ("123 456 789").
QString format(const QString& text);

// None for a valid ID, else the sentence to show the user.
std::optional<QString> validate(const QString& text, const std::optional<QString>& ownId = std::nullopt);

} // namespace corvana::DeviceId
