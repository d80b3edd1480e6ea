/*
 * Turns remote events into single Win32 input records for one monitor. configure stores the
 * monitor's number, device key and geometry; each later event except a release reads the monitor
 * again and is refused if it no longer matches. Pointer positions are mapped through the stored
 * geometry, and every record goes out through the injected send function. Lists of held keys and
 * buttons let a release undo just what was pressed here.
 */
#include "services/input/windows_input_injector.h"

#include "models/remote_input.h"
#include "models/screen_source.h"
#include "platform/async/user_error.h"
#include "services/input/windows_key_map.h"

#include <cmath>

namespace corvana {

namespace {

const QString kUnprepared = QStringLiteral("View only: Windows could not prepare the selected monitor for control.");

constexpr std::uint32_t kAttachedToDesktop = 0x1;
// Combines move (0x0001), virtual desktop (0x4000) and absolute (0x8000), so coordinates span all
// monitors rather than the primary one.
constexpr std::uint32_t kMoveAbsoluteVirtualDesk = 0xC001;
constexpr std::uint32_t kWheel = 0x0800;
constexpr std::uint32_t kHorizontalWheel = 0x1000;
constexpr std::uint32_t kKeyExtended = 0x0001;
constexpr std::uint32_t kKeyUp = 0x0002;
constexpr std::uint32_t kKeyScanCode = 0x0008;
constexpr std::uint16_t kVkPause = 0x13;
// A viewer notch of dy 20 becomes 20 × 6 = 120 units, one standard wheel notch.
constexpr int kWheelUnitsPerPixel = 6;

struct ButtonFlags {
    std::uint32_t down;
    std::uint32_t up;
    std::int32_t data;
};
// Indexed by remote button minus 1. The last two entries share their flags and are told apart by
// data, 1 or 2.
constexpr ButtonFlags kButtons[] = {
    {0x0002, 0x0004, 0}, {0x0008, 0x0010, 0}, {0x0020, 0x0040, 0}, {0x0080, 0x0100, 1}, {0x0080, 0x0100, 2}};

} // namespace

WindowsInputInjector::WindowsInputInjector(std::shared_ptr<WindowsDisplayApi> display, Send send)
    : m_display(std::move(display)), m_send(std::move(send)) {}

QString WindowsInputInjector::unavailableReason() const { return kUnprepared; }

QString WindowsInputInjector::failureMessage() const {
    return QStringLiteral("View only: Windows blocked input or the monitor layout changed. Reconnect to retry. "
                          "Elevated apps require the host to run as administrator; the UAC secure desktop is "
                          "unavailable.");
}

WindowsInputInjector::MonitorReading WindowsInputInjector::readMonitor(std::uint32_t number) {
    // Positions and sizes are read in physical pixels under this context, so the monitor and
    // virtual desktop values are in the same units.
    const std::uintptr_t previous = m_display->enterPerMonitorDpiContext();
    // The destructor restores the thread's context on every way out, including the throws below.
    struct Restore {
        WindowsDisplayApi& api;
        std::uintptr_t previous;
        ~Restore() { api.restoreDpiContext(previous); }
    } restore{*m_display, previous};

    const auto device = m_display->enumDisplayDevice(number);
    if (!device || !(device->stateFlags & kAttachedToDesktop))
        throw UserError(QStringLiteral("The shared monitor was disconnected."));
    const auto mode = m_display->currentDisplayMode(device->deviceName);
    if (!mode) throw UserError(QStringLiteral("The shared monitor settings are unavailable."));

    MonitorGeometry geometry;
    geometry.left = mode->positionX;
    geometry.top = mode->positionY;
    geometry.width = static_cast<int>(mode->width);
    geometry.height = static_cast<int>(mode->height);
    // Metrics 76 to 79 are the virtual desktop's left, top, width and height. The origin is
    // negative when a monitor lies left of or above the primary one.
    geometry.virtualLeft = m_display->systemMetric(76);
    geometry.virtualTop = m_display->systemMetric(77);
    geometry.virtualWidth = m_display->systemMetric(78);
    geometry.virtualHeight = m_display->systemMetric(79);
    // The virtual sizes are divisors in MonitorGeometry::absolute, so zero must not get past this
    // point.
    if (geometry.width == 0 || geometry.height == 0 || geometry.virtualWidth <= 0 || geometry.virtualHeight <= 0)
        throw UserError(QStringLiteral("The shared monitor has no usable display area."));
    return {device->deviceKey, geometry};
}

QCoro::Task<> WindowsInputInjector::configure(const ScreenSource& source) {
    releaseAllNow();
    // Cleared before the new id is parsed, so a failed configure leaves no target and injectNow
    // refuses pointer and key events.
    m_monitorNumber.reset();
    m_geometry.reset();
    m_deviceKey.clear();
    bool ok = false;
    const qlonglong number = source.id().toLongLong(&ok, 10);
    // The range is checked before narrowing: 4294967296 would otherwise wrap to monitor 0.
    if (!ok || number < 0 || number > 0xFFFFFFFFLL) throw UserError(kUnprepared);
    const MonitorReading reading = readMonitor(static_cast<std::uint32_t>(number));
    m_monitorNumber = static_cast<std::uint32_t>(number);
    m_deviceKey = reading.deviceKey;
    m_geometry = reading.geometry;
    co_return;
}

void WindowsInputInjector::sendRecord(const WindowsInputRecord& record) {
    if (m_send(&record, 1) != 1) throw UserError(QStringLiteral("Windows blocked remote input."));
}

// The usage must be one that supportsWindowsKey accepts, because the scan code is dereferenced
// unchecked; injectNow tests this before a key enters the held list.
void WindowsInputInjector::sendKey(int usage, bool down) {
    WindowsInputRecord record;
    record.type = WindowsInputRecord::keyboard;
    record.flags = down ? 0 : kKeyUp;
    if (usage == windowsPauseUsage) {
        record.vk = kVkPause;
    } else {
        const std::uint16_t scan = *windowsScanCode(usage);
        // Only the low byte is sent, and a value above 0xFF adds the extended flag: 0xE04D would
        // go out as 0x4D, extended.
        record.scan = scan & 0xFF;
        record.flags |= kKeyScanCode;
        if (scan > 0xFF) record.flags |= kKeyExtended;
    }
    sendRecord(record);
}

void WindowsInputInjector::sendButton(int button, bool down) {
    const ButtonFlags& flags = kButtons[button - 1];
    WindowsInputRecord record;
    record.flags = down ? flags.down : flags.up;
    record.mouseData = flags.data;
    sendRecord(record);
}

void WindowsInputInjector::injectNow(const RemoteInput& input) {
    const QString& event = input.event();
    // Comes before the monitor checks, so held input can still be released after the monitor is
    // gone or the layout has changed.
    if (event == u"release") {
        releaseAllNow();
        return;
    }
    if (!m_monitorNumber || !m_geometry) throw UserError(kUnprepared);
    const MonitorReading now = readMonitor(*m_monitorNumber);
    // The device key catches another display under the same number; the signature catches a moved
    // or resized monitor or virtual desktop.
    if (now.deviceKey != m_deviceKey || now.geometry.signature() != m_geometry->signature())
        throw UserError(QStringLiteral("Monitor layout changed. Reconnect to enable control."));

    const auto& f = input.fields();
    if (event == u"key") {
        const int usage = f["usage"].get<int>();
        const bool down = f["down"].get<bool>();
        if (!supportsWindowsKey(usage)) return;
        if (!down && !m_heldKeys.contains(usage)) return;
        // Recorded before sending and removed only after a successful up, so a key whose send
        // threw is still covered by releaseAllNow. Repeated downs are sent again but listed once.
        if (down && !m_heldKeys.contains(usage)) m_heldKeys.append(usage);
        sendKey(usage, down);
        if (!down) m_heldKeys.removeOne(usage);
        return;
    }

    const auto [ax, ay] = m_geometry->absolute(f["x"].get<double>(), f["y"].get<double>());
    WindowsInputRecord move;
    move.dx = ax;
    move.dy = ay;
    move.flags = kMoveAbsoluteVirtualDesk;
    // Sent ahead of any button or wheel record so that those act at the event's position.
    sendRecord(move);

    if (event == u"button") {
        const int button = f["button"].get<int>();
        const bool down = f["down"].get<bool>();
        const bool held = m_heldButtons.contains(button);
        // Drops both a repeated down and an up for a button not held here. Keys differ: their
        // repeated downs pass through.
        if (down == held) return;
        if (down) m_heldButtons.append(button);
        sendButton(button, down);
        if (!down) m_heldButtons.removeOne(button);
    } else if (event == u"scroll") {
        m_scrollX += f["dx"].get<double>() * kWheelUnitsPerPixel;
        // Subtracted because positive dy scrolls down while positive wheel data scrolls up.
        m_scrollY -= f["dy"].get<double>() * kWheelUnitsPerPixel;
        // Only whole units are sent and the fraction waits: dx 0.25 gives 1.5, so 1 goes out and
        // 0.5 stays.
        const double horizontal = std::trunc(m_scrollX);
        const double vertical = std::trunc(m_scrollY);
        if (horizontal != 0) {
            WindowsInputRecord record;
            record.flags = kHorizontalWheel;
            record.mouseData = static_cast<std::int32_t>(horizontal);
            sendRecord(record);
            // Deducted after the send, so a refused record does not lose its amount.
            m_scrollX -= horizontal;
        }
        if (vertical != 0) {
            WindowsInputRecord record;
            record.flags = kWheel;
            record.mouseData = static_cast<std::int32_t>(vertical);
            sendRecord(record);
            m_scrollY -= vertical;
        }
    }
}

QCoro::Task<> WindowsInputInjector::inject(const RemoteInput& input) {
    injectNow(input);
    co_return;
}

// Tries every held key, last pressed first, then every held button, looping over copies because
// the lists shrink. A failed release stays listed and does not stop the others. No monitor is
// needed, as key and button records carry no position.
void WindowsInputInjector::releaseAllNow() {
    bool failed = false;
    const QList<int> keys = m_heldKeys;
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        try {
            sendKey(*it, false);
            m_heldKeys.removeOne(*it);
        } catch (...) {
            failed = true;
        }
    }
    const QList<int> buttons = m_heldButtons;
    for (int button : buttons) {
        try {
            sendButton(button, false);
            m_heldButtons.removeOne(button);
        } catch (...) {
            failed = true;
        }
    }
    m_scrollX = 0;
    m_scrollY = 0;
    // Reported after all attempts; configure then stops before it clears the old target.
    if (failed) throw UserError(QStringLiteral("Windows could not release remote input."));
}

QCoro::Task<> WindowsInputInjector::releaseAll() {
    releaseAllNow();
    co_return;
}

} // namespace corvana
