/*
 * Forwards input, releases and permission requests to the native bridge as named channel calls.
 * refresh asks the bridge for its capabilities and caches three flags and a message; control,
 * capture and the unavailable reason are answered from that cache. The cached answers therefore
 * change only when refresh runs again.
 */
#include "services/input/macos_input_injector.h"

#include "models/remote_input.h"
#include "platform/async/user_error.h"
#include "services/input/method_channel.h"

namespace corvana {

namespace {
// Anything but a boolean true counts as not granted: a null result, a missing key, the number 1 or
// the string "true" all give false.
bool isTrue(const nlohmann::ordered_json& map, const char* key) {
    if (!map.is_object()) return false;
    const auto it = map.find(key);
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

// Built outside the coroutines: GCC 12 rejects brace-initialised JSON inside a coroutine body.
nlohmann::ordered_json permissionArguments(HostPermission permission) {
    nlohmann::ordered_json arguments = nlohmann::ordered_json::object();
    arguments["permission"] = hostPermissionName(permission).toStdString();
    return arguments;
}
} // namespace

MacOsInputInjector::MacOsInputInjector(std::shared_ptr<MethodChannel> channel) : m_channel(std::move(channel)) {}

QCoro::Task<> MacOsInputInjector::refresh() {
    try {
        const nlohmann::ordered_json result = co_await m_channel->invokeMethod(QStringLiteral("capabilities"), nullptr);
        m_available = isTrue(result, "available");
        m_accessibility = isTrue(result, "accessibility");
        m_screenRecording = isTrue(result, "screenRecording");
        // With the bridge present the message is cleared, so unavailableReason falls back to the
        // Accessibility hint, the remaining condition for control.
        if (m_available)
            m_message.reset();
        else
            m_message = QStringLiteral("View only: the macOS input bridge is unavailable. Use a non-sandboxed Corvana build.");
    } catch (...) {
        // A failed call withdraws earlier grants as well. The exception ends here, so callers
        // learn of the failure from the flags and the message.
        m_available = m_accessibility = m_screenRecording = false;
        m_message = QStringLiteral(
            "View only: the macOS permission service could not be opened. Restart Corvana and try again.");
    }
}

QCoro::Task<> MacOsInputInjector::configure(const ScreenSource&) {
    // The release is awaited before the permission check, so it is attempted even when control is
    // no longer allowed.
    co_await releaseAll();
    if (!canControl()) throw UserError(unavailableReason());
}

QCoro::Task<> MacOsInputInjector::inject(const RemoteInput& input) {
    // "event" first, then the fields in wire order; no "type" and no "token".
    nlohmann::ordered_json arguments = nlohmann::ordered_json::object();
    arguments["event"] = input.event().toStdString();
    for (const auto& [key, value] : input.fields().items()) arguments[key] = value;
    // The cached flags are not consulted here; a failed channel call throws through to the caller.
    co_await m_channel->invokeMethod(QStringLiteral("inject"), std::move(arguments));
}

QCoro::Task<> MacOsInputInjector::releaseAll() {
    co_await m_channel->invokeMethod(QStringLiteral("releaseAll"), nullptr);
}

QString MacOsInputInjector::unavailableReason() const {
    if (m_message) return *m_message;
    return QStringLiteral(
        "View only: grant Corvana Accessibility access in System Settings, then return and check permissions.");
}

QString MacOsInputInjector::failureMessage() const {
    return QStringLiteral(
        "View only: macOS blocked input or the display layout changed. Check Accessibility access and reconnect.");
}

// The request leaves the cached flags as they are; refresh has to run afterwards to pick up a new
// grant.
QCoro::Task<> MacOsInputInjector::requestPermission(HostPermission permission) {
    co_await m_channel->invokeMethod(QStringLiteral("requestPermission"), permissionArguments(permission));
}

QCoro::Task<> MacOsInputInjector::openPermissionSettings(HostPermission permission) {
    co_await m_channel->invokeMethod(QStringLiteral("openPermissionSettings"), permissionArguments(permission));
}

} // namespace corvana
