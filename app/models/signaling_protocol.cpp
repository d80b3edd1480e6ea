/*
 * Decodes, builds and interprets the JSON messages exchanged over the signaling connection. A
 * received frame passes the size limits, then the bounded parser, then a check for a text type,
 * and comes out as a message, TooLarge or Unreadable. Outgoing messages are built as JSON objects
 * and turned into text separately by the encode functions. The rest maps reason codes to sentences
 * for the user and handles device keys and the server addresses they may be sent to.
 */
#include "signaling_protocol.h"

#include "bounded_json.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QUrl>

#include <array>
#include <utility>

namespace corvana::SignalingProtocol {

namespace {

struct ReasonText {
    const char* reason;
    const char* text;
};

// Kept as data so the session state machine and its tests read one table.
constexpr std::array kRejectReasons{
    ReasonText{"invalid_password", "The session password is incorrect. Check it with the host and try again."},
    ReasonText{"locked_out", "The host is locked after five incorrect passwords. Try again in five minutes."},
    ReasonText{"busy", "That device is busy with another connection."},
    ReasonText{"timeout", "The host did not approve the request in time."},
    ReasonText{"password_changed", "The host changed its password. Ask for the new password."},
    ReasonText{"capture_cancelled", "The host cancelled screen sharing."},
    ReasonText{"capture_permission_required",
               "The host needs Screen Recording permission. Ask it to review Host capabilities and try again."},
    ReasonText{"indicator_failed",
               "The host could not display its sharing indicator. Ask it to restart the app and try again."},
    ReasonText{"capture_failed", "The host could not capture its screen. Ask it to check recording permission."},
    ReasonText{"declined", "The host rejected your connection request."},
    ReasonText{"user_ended", "The host rejected your connection request."},
};
// Also covers reasons missing from the table, so a peer sending an unfamiliar code still gets a
// readable sentence shown.
constexpr const char* kRejectDefault = "The host rejected your connection request.";

// Kept apart from the reject table because the same code can need another sentence: "timeout"
// means a missing approval there and a failed connection attempt here.
constexpr std::array kByeReasons{
    ReasonText{"peer_disconnected", "The other device went offline."},
    ReasonText{"heartbeat_timeout", "The other device lost its server connection."},
    ReasonText{"server_shutdown", "The signaling server shut down. Please reconnect."},
    ReasonText{"timeout", "The other device\u2019s connection attempt timed out."},
    ReasonText{"request_timeout", "The connection request expired. Start a new request."},
    ReasonText{"slow_peer", "The other device could not keep up with the connection."},
    ReasonText{"rate_limited", "The other device was disconnected by the server\u2019s message limit."},
    ReasonText{"user_ended", "The other device disconnected."},
};
constexpr const char* kByeDefault = "The other device disconnected.";

// Matches the whole reason, case included, and returns the first hit. The result points at a
// string literal, so it stays valid after the call.
template <typename Table>
const char* lookup(const Table& table, const QString& reason, const char* fallback) {
    const QByteArray key = reason.toUtf8();
    for (const auto& entry : table) {
        if (key == entry.reason) return entry.text;
    }
    return fallback;
}

bool isLowerHex(const QString& text, qsizetype length) {
    if (text.size() != length) return false;
    for (QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

// An absent value adds no member at all, rather than a null one.
void putText(nlohmann::json& object, const char* key, const std::optional<QString>& value) {
    if (value) object[key] = value->toStdString();
}

} // namespace

// With the limit of 262144, a frame of 87381 units needs at most 262143 bytes and passes without
// conversion; from 87382 units on, the real UTF-8 size is counted.
bool frameExceedsLimits(const QString& frame) {
    if (frame.size() > maxFrameCharacters) return true;
    // UTF-8 never needs more than three bytes per UTF-16 unit, so short frames skip the count.
    if (frame.size() * 3 <= maxFrameBytes) return false;
    return frame.toUtf8().size() > maxFrameBytes;
}

Frame decodeFrame(const QString& frame) {
    // Checked before the conversion below, so an oversized frame is never copied into a second
    // buffer.
    if (frameExceedsLimits(frame)) return TooLarge{};
    return decodeFrameUtf8(frame.toStdString());
}

Frame decodeFrameUtf8(std::string_view frame) {
    // Every UTF-16 unit takes at least one UTF-8 byte: within the byte limit is within both.
    if (qsizetype(frame.size()) > maxFrameBytes) return TooLarge{};
    std::optional<nlohmann::json> value = BoundedJson::parse(frame);
    if (!value || !value->is_object()) return Unreadable{};
    const auto type = value->find("type");
    if (type == value->end() || !type->is_string()) return Unreadable{};
    // Moves the parsed tree into the result instead of copying it; the type iterator must not be
    // used after this.
    return std::move(*value);
}

std::optional<QString> textMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A missing or non-text type gives an empty string, which equals none of the message types.
QString typeOf(const nlohmann::json& message) { return textMember(message, "type").value_or(QString()); }

// Register, registered and error are left out because they pass between a client and the server
// itself.
bool isSessionMessageType(const std::string& type) {
    return type == typeConnectRequest || type == typeAccept || type == typeReject || type == typeBye ||
           type == typeOffer || type == typeAnswer || type == typeCandidate;
}

QString encode(const nlohmann::json& message) { return QString::fromStdString(encodeUtf8(message)); }

// Writes compact JSON and keeps non-ASCII characters as UTF-8. The replace handler puts U+FFFD in
// place of invalid bytes, where the default handler would throw.
std::string encodeUtf8(const nlohmann::json& message) {
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json registerMessage(const std::optional<QString>& id, const std::optional<QString>& deviceKey) {
    nlohmann::json message{{"type", typeRegister}};
    putText(message, "id", id);
    putText(message, "deviceKey", deviceKey);
    return message;
}

nlohmann::json registeredMessage(const QString& id, const std::optional<nlohmann::json>& turn) {
    nlohmann::json message{{"type", typeRegistered}, {"id", id.toStdString()}};
    // Copied in as given, with no check of its shape; without it the member is left out.
    if (turn) message["turn"] = *turn;
    return message;
}

nlohmann::json errorMessage(const ErrorFields& fields) {
    nlohmann::json message{{"type", typeError}, {"code", fields.code.toStdString()}};
    putText(message, "requestType", fields.requestType);
    putText(message, "message", fields.message);
    putText(message, "sessionId", fields.sessionId);
    putText(message, "targetId", fields.targetId);
    return message;
}

nlohmann::json byeMessage(const QString& targetId, const QString& sessionId, const QString& fromId,
                          const QString& reason) {
    return nlohmann::json{{"type", typeBye},
                          {"targetId", targetId.toStdString()},
                          {"sessionId", sessionId.toStdString()},
                          {"fromId", fromId.toStdString()},
                          {"reason", reason.toStdString()}};
}

std::optional<QString> rejectReasonMessage(const QString& reason) {
    // Must come before the lookup, whose fallback would otherwise produce a sentence for this
    // reason too.
    if (reason == u"invalid_request") return std::nullopt;
    return QString::fromUtf8(lookup(kRejectReasons, reason, kRejectDefault));
}

QString byeReasonMessage(const QString& reason) { return QString::fromUtf8(lookup(kByeReasons, reason, kByeDefault)); }

// Upper-case digits fail, so one key cannot be accepted in two spellings that hash differently.
bool isValidDeviceKey(const QString& text) { return isLowerHex(text, 64); }

// Normalises first: "LOCALHOST." becomes "localhost" and "[::1]" becomes "::1". One trailing dot,
// the mark of a fully qualified name, is dropped.
bool isLoopbackHost(const QString& host) {
    QString name = host.toLower();
    if (name.endsWith(u'.')) name.chop(1);
    if (name == u"localhost") return true;
    if (name.startsWith(u'[') && name.endsWith(u']')) name = name.mid(1, name.size() - 2);
    // Parses address literals only and makes no DNS query, so any other host name gives a null
    // address and counts as not loopback.
    const QHostAddress address(name);
    return !address.isNull() && address.isLoopback();
}

// Any other scheme gives false, and so does text without one.
bool keepsSecretsPrivate(const QString& serverUrl) {
    const QUrl url(serverUrl.trimmed());
    const QString scheme = url.scheme().toLower();
    return scheme == u"wss" || (scheme == u"ws" && isLoopbackHost(url.host()));
}

// Hashes the 64 characters of the key as text, not the 32 bytes they stand for; both sides of a
// comparison must do the same.
QString deviceKeyHash(const QString& key) {
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace corvana::SignalingProtocol
