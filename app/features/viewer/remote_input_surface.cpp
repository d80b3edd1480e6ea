#include "remote_input_surface.h"

#include "native_key_usage.h"

#include <QAccessible>
#include <QCursor>
#include <QGuiApplication>
#include <QInputDevice>
#include <QQuickWindow>
// Qt 6.4 offers no public way to name an item for assistive technology from C++; this is the
// object behind QML's Accessible attached property.
#include <QtQuick/private/qquickaccessibleattached_p.h>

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
    nameForAssistiveTechnology();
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
// Qt also ungrabs after every ordinary release, when nothing is held any more; only an ungrab
// with buttons still down means another item or a popup took the pointer mid-sequence.
void RemoteInputSurface::mouseUngrabEvent() {
    if (m_state.heldButtons() != 0) m_state.pointerCancel();
}

void RemoteInputSurface::hoverEnterEvent(QHoverEvent* event) { m_state.hoverEntered(event->position()); }
void RemoteInputSurface::hoverLeaveEvent(QHoverEvent*) { m_state.hoverLeft(); }
void RemoteInputSurface::hoverMoveEvent(QHoverEvent* event) {
    if (!isMouse(event)) return;
    // The cursor rule needs the hover position in view-only mode too, where pointer events
    // are otherwise ignored.
    m_state.hoverEntered(event->position());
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
    bool taken = false;
    if (event->phase() != Qt::NoScrollPhase && !event->pixelDelta().isNull()) {
        taken = m_state.trackpadPan(event->pixelDelta().x(), event->pixelDelta().y());
    } else {
        const QPointF angle = event->angleDelta();
        taken = m_state.wheel(event->position(), -angle.x() / 6.0, -angle.y() / 6.0);
    }
    // A wheel over the letterbox is left to whatever lies beneath.
    event->setAccepted(taken);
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
    // Qt never synthesises key events to resynchronise key state, so every key event is a real
    // one. (Qt Quick delivers keys with sendEvent, which clears the spontaneous flag, so that
    // flag says nothing here.)
    const auto outcome = m_state.key(event->key() == Qt::Key_F11, event->key() == Qt::Key_Escape,
                                     usageForKeyEvent(*event), up, false);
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
    if (change == ItemSceneChange) {
        nameForAssistiveTechnology();
        watchWindow(value.window);
    }
}

void RemoteInputSurface::nameForAssistiveTechnology() {
    if (m_named) return;
    // Looked up on each call, not through the template's cached lookup: until Qt Quick's QML
    // types are registered there is nothing to find, and a cached miss would stay a miss.
    const auto attached = qmlAttachedPropertiesFunction(this, &QQuickAccessibleAttached::staticMetaObject);
    auto* accessible = qobject_cast<QQuickAccessibleAttached*>(qmlAttachedPropertiesObject(this, attached, true));
    if (!accessible) return;
    accessible->setRole(QAccessible::Client);
    accessible->setName(QStringLiteral("Remote screen input"));
    m_named = true;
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
