/*
 * Keeps a window it does not own together with the few facts the window cannot report itself:
 * whether closing is blocked, whether resizing is locked, the requested minimum size and the
 * previous state flags. The lookup function is stored at construction and called by initialize().
 */
#pragma once

#include "platform/desktop/window_manager.h"

#include <QPointer>
#include <QQuickWindow>

#include <functional>

namespace corvana {

// The window manager over the program's one frameless QQuickWindow, found when initialised
// (the user interface creates it after the services exist).
class QuickWindowManager final : public WindowManager {
    Q_OBJECT
public:
    explicit QuickWindowManager(std::function<QQuickWindow*()> findWindow, QObject* parent = nullptr);
    ~QuickWindowManager() override;

    void initialize() override;
    // Null before initialize() and again once the window has been deleted.
    QQuickWindow* quickWindow() const;

    void setSize(const QSizeF& size) override;
    void center() override;
    void setMinimumSize(const QSizeF& size) override;
    void setTitleBarHidden(bool hidden) override;
    void setTitle(const QString& title) override;
    void show() override;
    void hide() override;
    void focus() override;
    void minimize() override;
    void restore() override;
    void maximize() override;
    void unmaximize() override;
    void setFullScreen(bool fullScreen) override;
    void setResizable(bool resizable) override;
    void setAlwaysOnTop(bool onTop) override;
    void startDragging() override;
    bool isVisible() const override;
    bool isMinimized() const override;
    bool isMaximized() const override;
    bool isFullScreen() const override;
    bool isResizable() const override;
    bool isAlwaysOnTop() const override;
    QRectF bounds() const override;
    void setBounds(const QRectF& bounds) override;
    quintptr nativeHandle() const override;
    std::vector<DisplayInfo> displays() const override;
    void setPreventClose(bool prevent) override;
    void close() override;
    void destroy() override;
    QCoro::Task<> waitForNextFrame() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Throws instead of returning null, so commands need no check of their own.
    QQuickWindow& window();
    const QQuickWindow& window() const;

    void setFlag(Qt::WindowType flag, bool on);
    void onWindowStateChanged(Qt::WindowStates previous, Qt::WindowStates next);

    std::function<QQuickWindow*()> m_findWindow;
    // Becomes null by itself when the window is deleted elsewhere.
    QPointer<QQuickWindow> m_window;
    bool m_preventClose = false;
    // Decides whether setBounds() must open and re-pin the size limits.
    bool m_resizable = true;
    // What setResizable(true) restores after a lock.
    QSizeF m_minimumSize;
    // The flags at the last report, replaced on each window state change.
    Qt::WindowStates m_lastStates = Qt::WindowNoState;
};

} // namespace corvana
