#pragma once

#include <QObject>

namespace corvana {

// Whether the desktop around the program is dark; the tray picks its icon variant from it.
class PlatformBrightness : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PlatformBrightness() override = default;

    // Starts following the desktop. Safe to call more than once.
    virtual void start() = 0;
    virtual bool isDark() const = 0;

Q_SIGNALS:
    void changed();
};

} // namespace corvana
