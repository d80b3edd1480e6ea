#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvana::SignalingProtocol {

// Message types.
inline constexpr const char* typeRegister = "register";
inline constexpr const char* typeRegistered = "registered";
inline constexpr const char* typeError = "error";
inline constexpr const char* typeConnectRequest = "connect_request";
inline constexpr const char* typeAccept = "accept";
inline constexpr const char* typeReject = "reject";
inline constexpr const char* typeBye = "bye";
inline constexpr const char* typeOffer = "offer";
inline constexpr const char* typeAnswer = "answer";
inline constexpr const char* typeCandidate = "candidate";

// Error codes the client tells apart, and the ones our server adds.
inline constexpr const char* errorInvalidId = "INVALID_ID";
inline constexpr const char* errorRateLimited = "RATE_LIMITED";
inline constexpr const char* errorInvalidMessage = "INVALID_MESSAGE";
inline constexpr const char* errorNotRegistered = "NOT_REGISTERED";
inline constexpr const char* errorInvalidTarget = "INVALID_TARGET";
inline constexpr const char* errorTargetOffline = "TARGET_OFFLINE";
inline constexpr const char* errorInvalidDeviceKey = "INVALID_DEVICE_KEY";

// Bye reasons the server sends on behalf of a peer.
inline constexpr const char* byePeerDisconnected = "peer_disconnected";
inline constexpr const char* byeHeartbeatTimeout = "heartbeat_timeout";
inline constexpr const char* byeServerShutdown = "server_shutdown";
inline constexpr const char* byeRequestTimeout = "request_timeout";
inline constexpr const char* byeSlowPeer = "slow_peer";
inline constexpr const char* byeRateLimited = "rate_limited";

// A frame may hold at most this many UTF-16 characters and this many UTF-8 bytes.
inline constexpr qsizetype maxFrameCharacters = 262144;
inline constexpr qsizetype maxFrameBytes = 262144;

bool frameExceedsLimits(const QString& frame);

// What one received text frame holds.
struct TooLarge {};
struct Unreadable {};
using Frame = std::variant<TooLarge, Unreadable, nlohmann::json>;

// Applies the size limits, decodes JSON (bounded in depth, see BoundedJson) and requires an
// object with a text `type`.
Frame decodeFrame(const QString& frame);
// The same for a frame still in UTF-8, as it came off the wire.
Frame decodeFrameUtf8(std::string_view frame);

// The member as text, or none when absent or not text.
std::optional<QString> textMember(const nlohmann::json& object, const char* key);
QString typeOf(const nlohmann::json& message);

// Whether `type` is one of the messages a client addresses to another through the server.
bool isSessionMessageType(const std::string& type);

// One JSON object as the UTF-8 text of a frame.
QString encode(const nlohmann::json& message);
// The same text as UTF-8 bytes, ready for the wire.
std::string encodeUtf8(const nlohmann::json& message);

// {"type":"register"} plus `id` when there is one to reclaim and `deviceKey` when the client
// proves ownership of its IDs (receivers ignore members they do not know).
nlohmann::json registerMessage(const std::optional<QString>& id, const std::optional<QString>& deviceKey);

nlohmann::json registeredMessage(const QString& id, const std::optional<nlohmann::json>& turn);

struct ErrorFields {
    QString code;
    std::optional<QString> requestType;
    std::optional<QString> message;
    std::optional<QString> sessionId;
    std::optional<QString> targetId;
};
nlohmann::json errorMessage(const ErrorFields& fields);

// A bye the server sends to `targetId` on behalf of `fromId`.
nlohmann::json byeMessage(const QString& targetId, const QString& sessionId, const QString& fromId,
                          const QString& reason);

// The sentence a viewer shows for a `reject` reason, or none for "invalid_request" (never shown).
std::optional<QString> rejectReasonMessage(const QString& reason);

// The sentence a receiver shows for a `bye` reason.
QString byeReasonMessage(const QString& reason);

// Device keys: 32 random bytes written as 64 lower-case hexadecimal characters.
bool isValidDeviceKey(const QString& text);
// SHA-256 of the key's UTF-8 bytes as 64 lower-case hexadecimal characters; what a server keeps.
QString deviceKeyHash(const QString& key);

// "localhost", or an IPv4 address in 127.0.0.0/8, or ::1 (brackets allowed).
bool isLoopbackHost(const QString& host);
// Whether secrets (the device key) may travel to this server: always over wss, and over plain ws
// only to this machine, where nobody else sees the traffic.
bool keepsSecretsPrivate(const QString& serverUrl);

} // namespace corvana::SignalingProtocol
