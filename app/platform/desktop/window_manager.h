#pragma once

#include "services/desktop/window_geometry.h"

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <vector>

namespace corvana {

// The program's one top-level window as the desktop service drives it. Operations act at once
// (the window system may apply them a little later: callers wait for the state they need);
// failures throw.
class WindowManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WindowManager() override = default;

    // Finds the window and starts reporting its events; throws when there is none.
    virtual void initialize() = 0;

    virtual void setSize(const QSizeF& size) = 0;
    virtual void center() = 0;
    virtual void setMinimumSize(const QSizeF& size) = 0;
    // Hides the platform's title bar and window buttons (the program draws its own).
    virtual void setTitleBarHidden(bool hidden) = 0;
    virtual void setTitle(const QString& title) = 0;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual void minimize() = 0;
    virtual void restore() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual void setFullScreen(bool fullScreen) = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    // Moves the window with the pointer until the button is released.
    virtual void startDragging() = 0;

    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isFullScreen() const = 0;
    virtual bool isResizable() const = 0;
    virtual bool isAlwaysOnTop() const = 0;

    virtual QRectF bounds() const = 0;
    virtual void setBounds(const QRectF& bounds) = 0;
    // The platform's handle of the window (0 when it has none).
    virtual quintptr nativeHandle() const = 0;
    virtual std::vector<DisplayInfo> displays() const = 0;

    // While on, closing the window only reports closeRequested().
    virtual void setPreventClose(bool prevent) = 0;
    virtual void close() = 0;
    virtual void destroy() = 0;
    // Completes once the window has drawn a frame after this call.
    virtual QCoro::Task<> waitForNextFrame() = 0;

Q_SIGNALS:
    void closeRequested();
    void minimized();
    void maximized();
    void unmaximized();
    void moved();
    void resized();
    // Any change of the minimised, maximised or full-screen state.
    void stateChanged();
};

} // namespace corvana
