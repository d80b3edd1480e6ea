#pragma once

#include <QColor>
#include <QString>

#include <memory>

// Steady-clock time in nanoseconds; both displays of the benchmark run on this machine's clock.
qint64 steadyNanoseconds();

// A window covering a whole X screen, repainted in one colour on request.
class ColourFlipper {
public:
    explicit ColourFlipper(const QString& displayName);
    ~ColourFlipper();
    ColourFlipper(const ColourFlipper&) = delete;
    ColourFlipper& operator=(const ColourFlipper&) = delete;

    // Paints the window and returns once the server has done it (steady-clock nanoseconds of
    // the moment the request left).
    qint64 paint(const QColor& colour);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
