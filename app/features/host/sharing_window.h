#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

namespace corvana {

// The part of the desktop service the sharing strip reads and drives: the banner window's
// collapsed state, whether it is kept out of screen captures, collapsing and dragging it.
class SharingWindow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool collapsed() const = 0;
    virtual bool captureExcluded() const = 0;
    virtual QCoro::Task<> setSharingCollapsed(bool collapsed) = 0;
    // Moves the whole window with the pointer until the button is released.
    virtual void startDragging() = 0;

Q_SIGNALS:
    void changed();
};

} // namespace corvana
