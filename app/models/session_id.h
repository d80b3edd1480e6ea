#pragma once

#include <QString>

namespace corvana::SessionId {

// 16 bytes from the system's cryptographically secure source, each written as two lower-case
// hexadecimal digits: 32 characters.
QString generate();

// Exactly 32 characters from [a-f0-9].
bool isValid(const QString& text);

} // namespace corvana::SessionId
