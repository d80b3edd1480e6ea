#pragma once

#include "input_surface_state.h"

#include <QQuickItem>
#include <QSize>
#include <QtQml/qqmlregistration.h>

namespace corvana {

// Lies over the remote video on the viewer screen and turns the local mouse, wheel, trackpad
// and keyboard into remote input events. The rules live in InputSurfaceState; this item only
// translates Qt events and focus changes.
class RemoteInputSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // Remote control is live (connected, allowed, a frame shown, no video error). Named apart
    // from QQuickItem::enabled, which must stay true for the item to see events at all.
    Q_PROPERTY(bool controlEnabled READ controlEnabled WRITE setControlEnabled NOTIFY controlEnabledChanged)
    Q_PROPERTY(bool fullscreen READ fullscreen WRITE setFullscreen NOTIFY fullscreenChanged)
    Q_PROPERTY(bool hideLocalCursor READ hideLocalCursor WRITE setHideLocalCursor NOTIFY hideLocalCursorChanged)
    Q_PROPERTY(QSize videoSize READ videoSize WRITE setVideoSize NOTIFY videoSizeChanged)

public:
    enum class KeyTable { automatic, xkb, windows };

    explicit RemoteInputSurface(QQuickItem* parent = nullptr);
    ~RemoteInputSurface() override;

    bool controlEnabled() const { return m_state.enabled(); }
    void setControlEnabled(bool enabled);
    bool fullscreen() const { return m_fullscreen; }
    void setFullscreen(bool fullscreen);
    bool hideLocalCursor() const { return m_hideLocalCursor; }
    void setHideLocalCursor(bool hide);
    QSize videoSize() const { return m_videoSize; }
    void setVideoSize(const QSize& size);

    // Where events go (the session's sendInput). QML may listen to inputProduced instead.
    void setInputSink(InputSurfaceState::Sink sink) { m_sink = std::move(sink); }
    // Which native key codes the platform reports; automatic picks by the Qt platform plugin.
    void setKeyTable(KeyTable table) { m_keyTable = table; }

    const InputSurfaceState& state() const { return m_state; }
    std::optional<int> usageForKeyEvent(const QKeyEvent& event) const;

Q_SIGNALS:
    void controlEnabledChanged();
    void fullscreenChanged();
    void hideLocalCursorChanged();
    void videoSizeChanged();
    // The wire form of each event, without token (the session adds it).
    void inputProduced(const QString& event, const QVariantMap& fields);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void handleMouse(InputSurfaceState::PointerKind kind, QMouseEvent* event);
    void handleKey(QKeyEvent* event, bool up);
    void emitInput(const RemoteInput& input);
    void updateCursor();
    void watchWindow(QQuickWindow* window);
    void releaseAndUnfocus();
    // Labels the item "Remote screen input" for screen readers, once Qt Quick can.
    void nameForAssistiveTechnology();

    InputSurfaceState m_state;
    InputSurfaceState::Sink m_sink;
    KeyTable m_keyTable = KeyTable::automatic;
    bool m_fullscreen = false;
    bool m_hideLocalCursor = false;
    bool m_named = false;
    QSize m_videoSize;
    QMetaObject::Connection m_windowActive;
    QMetaObject::Connection m_appState;
};

} // namespace corvana
