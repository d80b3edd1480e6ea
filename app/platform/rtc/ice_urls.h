#pragma once

#include <QString>

#include <optional>

namespace corvana::rtc {

// webrtcbin takes ICE servers as URIs: "stun://host:port" and
// "turn(s)://user:credential@host:port[?transport=udp|tcp]". The user name and credential are
// percent-encoded: shared-secret TURN user names contain ':' and their base64 credentials
// '+', '/' and '='.

// "stun:host[:port]" → "stun://host:port"; none for anything else.
std::optional<QString> stunServerUri(const QString& url);
// "turn:host[:port][?transport=…]" or "turns:…" → the webrtcbin form; none for anything else.
std::optional<QString> turnServerUri(const QString& url, const QString& username, const QString& credential);

} // namespace corvana::rtc
