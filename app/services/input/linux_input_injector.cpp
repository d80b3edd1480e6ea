/*
 * Turns normalised pointer, button, wheel and key events into X11 backend calls aimed at one
 * chosen monitor. refresh builds the backend through the factory, configure then picks the monitor
 * and loads the key names, and inject needs both for anything but a release. Keycodes and X
 * buttons pressed here are kept in held lists, so later releases touch only what this injector
 * pressed. A Wayland session stops refresh from building a backend and keeps control off.
 */
#include "services/input/linux_input_injector.h"

#include "models/remote_input.h"
#include "models/screen_source.h"
#include "platform/async/user_error.h"
#include "services/input/hid_to_xkb_key_names.h"
#include "services/input/x11_ffi_backend.h"

#include <QProcessEnvironment>

#include <cmath>
#include <stdexcept>

namespace corvana {

namespace {

const QString kWaylandReason = QStringLiteral(
    "View only: Wayland blocks X11 remote input, including XWayland. Use an X11 login session for control; "
    "screen sharing can still use the system portal.");
const QString kUnavailableReason = QStringLiteral(
    "View only: X11/XTest input is unavailable. Check DISPLAY and install libX11, libXtst and libXrandr "
    "(XRandR 1.5+).");
const QString kCheckingReason = QStringLiteral("View only: checking X11 input support.");
const QString kFailure =
    QStringLiteral("View only: X11 input failed or the monitor layout changed. Reconnect to select the display again.");

// Remote buttons 1–5 (primary, secondary, middle, back, forward) as X buttons: X numbers the
// middle button 2 and the right button 3; 8 and 9 are back and forward.
int xButtonFor(int button) {
    static constexpr int map[] = {1, 3, 2, 8, 9};
    // The argument indexes the table directly, so it must lie in 1–5; button 2 reads map[1] and
    // becomes X button 3.
    return map[button - 1];
}

} // namespace

// The factory is only stored here. The backend is created by refresh, so a new injector cannot
// control anything yet.
LinuxInputInjector::LinuxInputInjector()
    : LinuxInputInjector(processEnvironment(), [] { return std::make_unique<X11FfiBackend>(); }) {}

LinuxInputInjector::LinuxInputInjector(Environment environment, BackendFactory factory)
    : m_environment(std::move(environment)), m_factory(std::move(factory)) {}

LinuxInputInjector::~LinuxInputInjector() {
    // dispose leaves the pointer null, so an injector that was disposed first is not closed a
    // second time.
    if (m_backend) m_backend->close();
}

LinuxInputInjector::Environment LinuxInputInjector::processEnvironment() {
    Environment out;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys()) out.insert(key, env.value(key));
    return out;
}

// Either variable is enough: a non-empty WAYLAND_DISPLAY counts as Wayland even when
// XDG_SESSION_TYPE says x11.
bool LinuxInputInjector::isWaylandSession(const Environment& environment) {
    if (environment.value(QStringLiteral("XDG_SESSION_TYPE")).toLower() == u"wayland") return true;
    return !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

// False until a refresh has built the backend. The monitor is not part of the test, because
// configure relies on this answer before it has chosen one.
bool LinuxInputInjector::canControl() const {
    return !isWaylandSession(m_environment) && m_backend && !m_reason;
}

// Wayland is tested first because refresh returns early there and records no reason. The checking
// text is the fallback before the first refresh and also comes back when control is available, so
// canControl has to be asked first.
QString LinuxInputInjector::unavailableReason() const {
    if (isWaylandSession(m_environment)) return kWaylandReason;
    if (m_reason) return *m_reason;
    return kCheckingReason;
}

QString LinuxInputInjector::failureMessage() const { return kFailure; }

QCoro::Task<> LinuxInputInjector::refresh() {
    if (isWaylandSession(m_environment)) co_return;
    // An existing backend is kept. After a failed factory call the pointer is still null, so the
    // next refresh tries again.
    if (!m_backend) {
        try {
            m_backend = m_factory();
        } catch (...) {
            m_reason = kUnavailableReason;
            co_return;
        }
    }
    m_reason.reset();
}

QCoro::Task<> LinuxInputInjector::configure(const ScreenSource& source) {
    // Held input is released through the current backend before the monitor and key tables are
    // replaced; if that throws, the old configuration stays in place.
    releaseAllNow();
    if (!canControl()) throw UserError(unavailableReason());
    try {
        // Both are snapshots: inject works from them without rereading until the next configure.
        m_monitors = m_backend->monitors();
        m_keyNames = m_backend->keyNames();
    } catch (const std::exception&) {
        // Without a monitor, inject refuses everything except a release, so a failed read cannot
        // leave the previous target active.
        m_monitor.reset();
        throw UserError(kFailure);
    }
    // Matched by RandR monitor name, which is what the capture side names its sources by.
    m_monitor.reset();
    for (const X11Monitor& monitor : m_monitors) {
        if (monitor.name == source.id() || monitor.name == source.name()) {
            m_monitor = monitor;
            break;
        }
    }
    if (!m_monitor) throw UserError(kFailure);
    co_return;
}

// Needs m_monitor, which inject checks first. With a monitor at x = 1920 that is 1920 wide, x =
// 1.0 gives 1920 + 1919 = 3839, and x = 0.5 gives 1920 + lround(959.5) = 2880.
void LinuxInputInjector::moveTo(double x, double y) {
    // 1.0 is the last column/row of the monitor, never the first pixel of its neighbour.
    const int px = m_monitor->x + static_cast<int>(std::lround(x * (m_monitor->width - 1)));
    const int py = m_monitor->y + static_cast<int>(std::lround(y * (m_monitor->height - 1)));
    m_backend->moveTo(px, py);
}

void LinuxInputInjector::pressButton(int xButton, bool down) {
    // An up for a button this injector never pressed could end a drag the host user is making.
    if (!down && !m_heldButtons.contains(xButton)) return;
    // The list changes only after the backend call returns, so a throwing release stays recorded
    // for releaseAllNow. A repeated down is sent again but recorded once.
    m_backend->button(xButton, down);
    if (down) {
        if (!m_heldButtons.contains(xButton)) m_heldButtons.append(xButton);
    } else {
        m_heldButtons.removeOne(xButton);
    }
}

// Collects fractions of a wheel click in the caller's per-axis remainder. With 15 left over and a
// delta of 30, the sum 45 gives trunc(2.25) = 2 clicks and leaves 5; −45 gives 2 clicks of the
// negative button and leaves −5. Below one click the loop does not run.
void LinuxInputInjector::scrollSteps(double& remainder, double delta, int negativeButton, int positiveButton) {
    remainder += delta;
    const double steps = std::trunc(remainder / pixelsPerWheelStep);
    remainder -= steps * pixelsPerWheelStep;
    const int button = steps > 0 ? positiveButton : negativeButton;
    for (int i = 0; i < static_cast<int>(std::fabs(steps)); ++i) {
        m_backend->button(button, true);
        m_backend->button(button, false);
    }
}

void LinuxInputInjector::injectKey(int usage, bool down) {
    // The lookup goes from usage to XKB key name to this host's keycode; a miss at either stage
    // ends up as constEnd.
    const auto name = xkbKeyNameForUsage(usage);
    const auto keycode = name ? m_keyNames.constFind(*name) : m_keyNames.constEnd();
    // A key the host keyboard does not have cannot be pressed; dropping it is safer than ending
    // control over one unusual key.
    if (keycode == m_keyNames.constEnd()) return;
    if (down) {
        m_backend->key(*keycode, true);
        if (!m_heldKeys.contains(*keycode)) m_heldKeys.append(*keycode);
        return;
    }
    // An up for a key this injector never pressed could release a key the host user holds.
    if (!m_heldKeys.contains(*keycode)) return;
    m_backend->key(*keycode, false);
    m_heldKeys.removeOne(*keycode);
}

QCoro::Task<> LinuxInputInjector::inject(const RemoteInput& input) {
    // Handled before the backend and monitor check so that held input can be released even when no
    // monitor is configured.
    if (input.event() == u"release") {
        releaseAllNow();
        co_return;
    }
    if (!m_backend || !m_monitor) throw UserError(kFailure);
    const auto& f = input.fields();
    const QString& event = input.event();
    if (event == u"move") {
        moveTo(f["x"].get<double>(), f["y"].get<double>());
    } else if (event == u"button") {
        // Button and scroll events carry their own position, so the pointer moves first and the
        // click lands there.
        moveTo(f["x"].get<double>(), f["y"].get<double>());
        pressButton(xButtonFor(f["button"].get<int>()), f["down"].get<bool>());
    } else if (event == u"scroll") {
        moveTo(f["x"].get<double>(), f["y"].get<double>());
        // X wheel buttons: 4 up, 5 down, 6 left, 7 right. Positive dy scrolls down.
        scrollSteps(m_scrollY, f["dy"].get<double>(), 4, 5);
        scrollSteps(m_scrollX, f["dx"].get<double>(), 6, 7);
    } else if (event == u"key") {
        injectKey(f["usage"].get<int>(), f["down"].get<bool>());
    } else {
        throw UserError(kFailure);
    }
    // One flush covers the move together with the click or wheel steps that follow it.
    m_backend->flush();
}

// Releases keys in reverse order of pressing, so after Ctrl then C, C goes up before Ctrl. The
// loops run over copies because the held lists shrink on the way. Each release has its own catch:
// one failure does not stop the rest, and the failed entry stays listed for another attempt.
void LinuxInputInjector::releaseAllNow() {
    if (!m_backend) return;
    bool failed = false;
    const QList<int> keys = m_heldKeys;
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        try {
            m_backend->key(*it, false);
            m_heldKeys.removeOne(*it);
        } catch (...) {
            failed = true;
        }
    }
    const QList<int> buttons = m_heldButtons;
    for (int button : buttons) {
        try {
            m_backend->button(button, false);
            m_heldButtons.removeOne(button);
        } catch (...) {
            failed = true;
        }
    }
    // Leftover wheel fractions are dropped so they cannot add to the first scroll after a release.
    m_scrollX = 0;
    m_scrollY = 0;
    m_backend->flush();
    // Thrown only after the flush, so the releases that worked are still delivered.
    if (failed) throw std::runtime_error("X11 could not release remote input.");
}

QCoro::Task<> LinuxInputInjector::releaseAll() {
    releaseAllNow();
    co_return;
}

QCoro::Task<> LinuxInputInjector::dispose() {
    // A release failure is held back until the backend is closed and reset, then passed on to the
    // caller.
    std::exception_ptr failure;
    try {
        releaseAllNow();
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_backend) {
        m_backend->close();
        m_backend.reset();
    }
    if (failure) std::rethrow_exception(failure);
    co_return;
}

} // namespace corvana
