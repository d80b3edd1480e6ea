#pragma once

#include "models/remote_input.h"
#include "one_shot_timer.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

namespace corvana {

// What the viewer's input surface does with local mouse, wheel and keyboard events: maps them
// onto the drawn video, throttles moves, tracks what is held and lets go of it whenever input
// stops flowing. Free of any view type so every rule can be tested directly; the QQuickItem
// RemoteInputSurface only translates Qt events into these calls.
class InputSurfaceState {
public:
    using Sink = std::function<void(const RemoteInput&)>;
    enum class PointerKind { down, move, up, hover };
    enum class KeyOutcome { unhandled, handled };

    static constexpr int moveIntervalMs = 16;

    InputSurfaceState(Sink sink, std::unique_ptr<OneShotTimer> moveTimer);

    // The drawn video rectangle: the video contain-fitted into the surface and centred. Empty
    // when either size is zero or negative.
    static QRectF videoRect(const QSizeF& surface, const QSizeF& video);
    static std::optional<QPointF> mapToRemote(const QPointF& local, const QSizeF& surface, const QSizeF& video,
                                              bool clamp);

    void setSurfaceSize(const QSizeF& size) { m_surface = size; }
    void setVideoSize(const QSizeF& size) { m_video = size; }
    void setEnabled(bool enabled);
    void setFullscreen(bool fullscreen) { m_fullscreen = fullscreen; }
    void setHideLocalCursor(bool hide);
    // Keyboard focus as the view reports it.
    void setFocused(bool focused);

    bool enabled() const { return m_enabled; }
    bool isActive() const { return m_enabled && m_focused; }

    // Returns whether the view must ask for keyboard focus (a pointer-down on the video).
    bool pointerEvent(PointerKind kind, const QPointF& position, int buttonsMask);
    void pointerCancel() { releaseAllHeldInput(); }
    // Both return whether the signal was taken (sent); the view passes it on otherwise.
    bool wheel(const QPointF& position, double dx, double dy);
    bool trackpadPan(double panDx, double panDy);
    // `usage`: HID usage of the physical key, or none when unknown.
    KeyOutcome key(bool isF11, bool isEscape, std::optional<int> usage, bool up, bool synthesized);

    void hoverEntered(const QPointF& position) { updateHover(position); }
    void hoverLeft() { updateHover(std::nullopt); }
    bool cursorHidden() const;

    void releaseAllHeldInput();

    const QList<int>& heldKeys() const { return m_heldKeys; }
    int heldButtons() const { return m_heldButtons; }

    // Called when the hidden-cursor answer changes, so the view can redraw.
    std::function<void()> onCursorChanged;

private:
    void sendMove(const QPointF& point);
    void moveTimerFired();
    void updateHover(std::optional<QPointF> position);
    void send(const RemoteInput& input) { m_sink(input); }

    Sink m_sink;
    std::unique_ptr<OneShotTimer> m_moveTimer;
    QSizeF m_surface;
    QSizeF m_video;
    bool m_enabled = false;
    bool m_fullscreen = false;
    bool m_hideLocalCursor = false;
    bool m_focused = false;
    QList<int> m_heldKeys;
    int m_heldButtons = 0;
    std::optional<QPointF> m_pendingMove;
    std::optional<QPointF> m_lastPointerPoint;
    std::optional<QPointF> m_hover;
    bool m_hoverInsideVideo = false;
};

} // namespace corvana
