#include "remote_input_surface.h"

#include "native_key_usage.h"

#include <QCursor>
#include <QGuiApplication>
#include <QInputDevice>
#include <QQuickWindow>

namespace corvana {

namespace {

QVariantMap toVariantMap(const nlohmann::ordered_json& fields) {
    QVariantMap out;
    for (const auto& [key, value] : fields.items()) {
        const QString name = QString::fromStdString(key);
        if (value.is_boolean())
            out.insert(name, value.get<bool>());
        else if (value.is_number_integer())
            out.insert(name, value.get<int>());
        else
            out.insert(name, value.get<double>());
    }
    return out;
}

bool isMouse(const QPointerEvent* event) {
    return event->device() && event->device()->type() == QInputDevice::DeviceType::Mouse;
}

} // namespace

RemoteInputSurface::RemoteInputSurface(QQuickItem* parent)
    : QQuickItem(parent), m_state([this](const RemoteInput& input) { emitInput(input); },
                                  std::make_unique<QtOneShotTimer>()) {
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptHoverEvents(true);
    setFlag(ItemAcceptsInputMethod, false);
    setActiveFocusOnTab(false);
    m_state.onCursorChanged = [this] { updateCursor(); };
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_appState = connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (s != Qt::ApplicationActive) releaseAndUnfocus();
        });
    }
}

RemoteInputSurface::~RemoteInputSurface() {
    m_state.releaseAllHeldInput();
    disconnect(m_appState);
    disconnect(m_windowActive);
}

void RemoteInputSurface::setControlEnabled(bool enabled) {
    if (enabled == m_state.enabled()) return;
    m_state.setEnabled(enabled);
    Q_EMIT controlEnabledChanged();
}

void RemoteInputSurface::setFullscreen(bool fullscreen) {
    if (fullscreen == m_fullscreen) return;
    m_fullscreen = fullscreen;
    m_state.setFullscreen(fullscreen);
    Q_EMIT fullscreenChanged();
}

void RemoteInputSurface::setHideLocalCursor(bool hide) {
    if (hide == m_hideLocalCursor) return;
    m_hideLocalCursor = hide;
    m_state.setHideLocalCursor(hide);
    Q_EMIT hideLocalCursorChanged();
}

void RemoteInputSurface::setVideoSize(const QSize& size) {
    if (size == m_videoSize) return;
    m_videoSize = size;
    m_state.setVideoSize(QSizeF(size));
    Q_EMIT videoSizeChanged();
}

void RemoteInputSurface::emitInput(const RemoteInput& input) {
    if (m_sink) m_sink(input);
    Q_EMIT inputProduced(input.event(), toVariantMap(input.fields()));
}

void RemoteInputSurface::handleMouse(InputSurfaceState::PointerKind kind, QMouseEvent* event) {
    if (!isMouse(event)) {
        event->ignore();
        return;
    }
    event->accept();
    const int buttons = static_cast<int>(event->buttons().toInt());
    if (m_state.pointerEvent(kind, event->position(), buttons)) forceActiveFocus(Qt::MouseFocusReason);
}

void RemoteInputSurface::mousePressEvent(QMouseEvent* event) {
    handleMouse(InputSurfaceState::PointerKind::down, event);
}
void RemoteInputSurface::mouseMoveEvent(QMouseEvent* event) {
    handleMouse(InputSurfaceState::PointerKind::move, event);
}
void RemoteInputSurface::mouseReleaseEvent(QMouseEvent* event) {
    handleMouse(InputSurfaceState::PointerKind::up, event);
}
// Another item or a popup took the mouse: the pointer sequence was cancelled.
void RemoteInputSurface::mouseUngrabEvent() { m_state.pointerCancel(); }

void RemoteInputSurface::hoverEnterEvent(QHoverEvent* event) { m_state.hoverEntered(event->position()); }
void RemoteInputSurface::hoverLeaveEvent(QHoverEvent*) { m_state.hoverLeft(); }
void RemoteInputSurface::hoverMoveEvent(QHoverEvent* event) {
    if (!isMouse(event)) return;
    m_state.pointerEvent(InputSurfaceState::PointerKind::hover, event->position(), 0);
}

void RemoteInputSurface::wheelEvent(QWheelEvent* event) {
    if (!m_state.isActive()) {
        event->ignore();
        return;
    }
    // Touchpads report pixel deltas in scroll phases: those are pans. A wheel notch is 120
    // eighths of a degree and becomes 20 logical pixels, the scale at which the Windows host
    // (dy × 6 wheel units) scrolls one notch per notch.
    if (event->phase() != Qt::NoScrollPhase && !event->pixelDelta().isNull()) {
        m_state.trackpadPan(event->pixelDelta().x(), event->pixelDelta().y());
    } else {
        const QPointF angle = event->angleDelta();
        m_state.wheel(event->position(), -angle.x() / 6.0, -angle.y() / 6.0);
    }
    event->accept();
}

std::optional<int> RemoteInputSurface::usageForKeyEvent(const QKeyEvent& event) const {
    KeyTable table = m_keyTable;
    if (table == KeyTable::automatic) {
        const QString platform = QGuiApplication::platformName();
        if (platform == u"windows")
            table = KeyTable::windows;
        else if (platform == u"xcb" || platform.startsWith(u"wayland"))
            table = KeyTable::xkb;
        else
            return std::nullopt;
    }
    return table == KeyTable::windows ? usageFromWindowsScanCode(event.nativeScanCode())
                                      : usageFromXkbKeycode(event.nativeScanCode());
}

void RemoteInputSurface::handleKey(QKeyEvent* event, bool up) {
    // Qt never resynchronises key state itself; an event that did not come from the platform
    // (sent by application code) is the counterpart of a synthesised one.
    const bool synthesized = !event->spontaneous();
    const auto outcome = m_state.key(event->key() == Qt::Key_F11, event->key() == Qt::Key_Escape,
                                     usageForKeyEvent(*event), up, synthesized);
    event->setAccepted(outcome == InputSurfaceState::KeyOutcome::handled);
}

void RemoteInputSurface::keyPressEvent(QKeyEvent* event) { handleKey(event, false); }
void RemoteInputSurface::keyReleaseEvent(QKeyEvent* event) { handleKey(event, true); }

void RemoteInputSurface::focusInEvent(QFocusEvent* event) {
    QQuickItem::focusInEvent(event);
    m_state.setFocused(true);
}

void RemoteInputSurface::focusOutEvent(QFocusEvent* event) {
    QQuickItem::focusOutEvent(event);
    m_state.setFocused(false);
    update();
}

void RemoteInputSurface::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    m_state.setSurfaceSize(newGeometry.size());
}

void RemoteInputSurface::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) watchWindow(value.window);
}

void RemoteInputSurface::watchWindow(QQuickWindow* window) {
    disconnect(m_windowActive);
    if (!window) return;
    m_windowActive = connect(window, &QWindow::activeChanged, this, [this, window] {
        if (!window->isActive()) releaseAndUnfocus();
    });
}

void RemoteInputSurface::releaseAndUnfocus() {
    m_state.releaseAllHeldInput();
    if (hasActiveFocus()) setFocus(false);
}

void RemoteInputSurface::updateCursor() {
    if (m_state.cursorHidden())
        setCursor(QCursor(Qt::BlankCursor));
    else
        setCursor(QCursor(Qt::ArrowCursor));
}

} // namespace corvana
