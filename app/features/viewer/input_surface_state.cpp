/*
 * Turns local pointer, wheel and key events into RemoteInput messages for the sink, with positions
 * given as fractions of the drawn video. Input flows while the surface is enabled and focused; a
 * pointer-down on the video is also let through without focus and asks the view for it. A timer
 * limits moves, and pressed keys and buttons are tracked so that one release message can let go of
 * them.
 */
#include "input_surface_state.h"

#include <algorithm>

namespace corvana {

namespace {
double clampScroll(double value) { return std::clamp(value, -RemoteInput::maxScroll, RemoteInput::maxScroll); }
} // namespace

InputSurfaceState::InputSurfaceState(Sink sink, std::unique_ptr<OneShotTimer> moveTimer)
    : m_sink(std::move(sink)), m_moveTimer(std::move(moveTimer)) {
    m_moveTimer->setTimeout([this] { moveTimerFired(); });
}

QRectF InputSurfaceState::videoRect(const QSizeF& surface, const QSizeF& video) {
    if (video.width() <= 0 || video.height() <= 0 || surface.width() <= 0 || surface.height() <= 0) return {};
    // The smaller ratio makes the whole video fit: 1280x720 in 1920x1200 gives min(1.5, 1.67) =
    // 1.5, a drawn size of 1920x1080 and bars of 60 above and below.
    const double scale = std::min(surface.width() / video.width(), surface.height() / video.height());
    const QSizeF drawn(video.width() * scale, video.height() * scale);
    return {QPointF((surface.width() - drawn.width()) / 2, (surface.height() - drawn.height()) / 2), drawn};
}

std::optional<QPointF> InputSurfaceState::mapToRemote(const QPointF& p, const QSizeF& surface, const QSizeF& video,
                                                      bool clamp) {
    const QRectF r = videoRect(surface, video);
    if (r.isEmpty()) return std::nullopt;
    // Left and top edges belong to the video, right and bottom ones do not.
    const bool inside = p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
    if (!clamp && !inside) return std::nullopt;
    // With that 60-unit top bar, (960, 600) maps to (0.5, 0.5); a point at y 30 becomes y 0 and
    // gets here only with clamp set.
    return QPointF(std::clamp((p.x() - r.left()) / r.width(), 0.0, 1.0),
                   std::clamp((p.y() - r.top()) / r.height(), 0.0, 1.0));
}

void InputSurfaceState::setEnabled(bool enabled) {
    const bool wasEnabled = m_enabled;
    m_enabled = enabled;
    // send() does not check isActive(), so the release still goes out although m_enabled is
    // already false.
    if (wasEnabled && !enabled) releaseAllHeldInput();
    updateHover(m_hover);
}

void InputSurfaceState::setHideLocalCursor(bool hide) {
    m_hideLocalCursor = hide;
    updateHover(m_hover);
}

void InputSurfaceState::setFocused(bool focused) {
    const bool had = m_focused;
    m_focused = focused;
    if (had && !focused) releaseAllHeldInput();
    updateHover(m_hover);
}

bool InputSurfaceState::pointerEvent(PointerKind kind, const QPointF& position, int buttonsMask) {
    if (!m_enabled) return false;
    updateHover(position);
    // While a button is held the point is clamped, so a drag that leaves the video keeps reporting
    // and its button-up is not lost.
    const auto point = mapToRemote(position, m_surface, m_video, m_heldButtons != 0);
    if (!point) return false;
    const bool wantsFocus = kind == PointerKind::down;
    if (!isActive() && kind != PointerKind::down) return wantsFocus;
    m_lastPointerPoint = *point;

    const int mask = buttonsMask & 0x1F;
    if (mask == m_heldButtons) {
        if (kind == PointerKind::hover || kind == PointerKind::move) sendMove(*point);
        return wantsFocus;
    }
    // The button messages carry the newest position; a queued older move sent after them would
    // pull the remote pointer back.
    m_moveTimer->stop();
    m_pendingMove.reset();
    for (int bit = 0; bit < 5; ++bit) {
        const int flag = 1 << bit;
        // Only changed bits are sent: from held 1 to mask 5, bit 2 differs, giving button 3 down.
        if ((mask & flag) != (m_heldButtons & flag))
            send(RemoteInput::button(bit + 1, (mask & flag) != 0, point->x(), point->y()));
    }
    m_heldButtons = mask;
    return wantsFocus;
}

void InputSurfaceState::sendMove(const QPointF& point) {
    if (m_moveTimer->isActive()) {
        // Moves at 0, 5 and 12 ms send the first at once; the third replaces the second and goes
        // out when the 16 ms timer fires.
        m_pendingMove = point;
        return;
    }
    if (!isActive()) return;
    send(RemoteInput::move(point.x(), point.y()));
    m_moveTimer->start(moveIntervalMs);
}

void InputSurfaceState::moveTimerFired() {
    const auto pending = m_pendingMove;
    m_pendingMove.reset();
    if (isActive() && pending) sendMove(*pending);
}

bool InputSurfaceState::wheel(const QPointF& position, double dx, double dy) {
    if (!isActive()) return false;
    const auto point = mapToRemote(position, m_surface, m_video, false);
    if (!point) return false;
    send(RemoteInput::scroll(clampScroll(dx), clampScroll(dy), point->x(), point->y()));
    return true;
}

bool InputSurfaceState::trackpadPan(double panDx, double panDy) {
    // A pan brings no position, so the last mapped pointer point is used; until there is one, the
    // pan is not taken.
    if (!isActive() || !m_lastPointerPoint) return false;
    send(RemoteInput::scroll(clampScroll(-panDx), clampScroll(-panDy), m_lastPointerPoint->x(),
                             m_lastPointerPoint->y()));
    return true;
}

InputSurfaceState::KeyOutcome InputSurfaceState::key(bool isF11, bool isEscape, std::optional<int> usage, bool up,
                                                     bool synthesized) {
    if (!isActive()) return KeyOutcome::unhandled;
    // These keys stay with the view; held input is released first so nothing stays pressed
    // remotely.
    if (isF11 || (m_fullscreen && isEscape)) {
        releaseAllHeldInput();
        return KeyOutcome::unhandled;
    }
    if (!usage || *usage < RemoteInput::minUsage || *usage > RemoteInput::maxUsage) return KeyOutcome::handled;
    if (synthesized) {
        releaseAllHeldInput();
        return KeyOutcome::handled;
    }
    if (!up) {
        // Repeated downs are sent again but stored once, so a single up clears the key.
        if (!m_heldKeys.contains(*usage)) m_heldKeys.append(*usage);
        send(RemoteInput::key(*usage, true));
    } else if (m_heldKeys.removeOne(*usage)) {
        // Sent only for a key recorded as held; an up that arrives after releaseAllHeldInput()
        // sends nothing.
        send(RemoteInput::key(*usage, false));
    }
    return KeyOutcome::handled;
}

void InputSurfaceState::releaseAllHeldInput() {
    m_moveTimer->stop();
    m_pendingMove.reset();
    // One message covers everything held, and a second call in a row sends nothing more.
    if (!m_heldKeys.isEmpty() || m_heldButtons != 0) send(RemoteInput::release());
    m_heldKeys.clear();
    m_heldButtons = 0;
}

bool InputSurfaceState::cursorHidden() const {
    // With input enabled but no focus, the local cursor stays visible.
    return m_hideLocalCursor && m_hoverInsideVideo && (isActive() || !m_enabled);
}

void InputSurfaceState::updateHover(std::optional<QPointF> position) {
    const bool wasHidden = cursorHidden();
    m_hover = position;
    m_hoverInsideVideo = position && mapToRemote(*position, m_surface, m_video, false).has_value();
    if (cursorHidden() != wasHidden && onCursorChanged) onCursorChanged();
}

} // namespace corvana
