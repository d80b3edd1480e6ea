#pragma once

#include "counter_painter.h"

#include <QProcess>
#include <QString>

// Full-screen motion with detail on the painter's display: corvana-busy-screen scrolls a page of
// small text and coloured blocks over the whole 1920 × 1080 screen at 30 frames/s, and the
// frame counter is painted above it so the latency stays measurable.
class BusyWorkload {
public:
    BusyWorkload(QString displayName, CounterPainter& painter);
    ~BusyWorkload();
    BusyWorkload(const BusyWorkload&) = delete;
    BusyWorkload& operator=(const BusyWorkload&) = delete;

    // Starts the scrolling and raises the counter above it; false (with the reason in
    // problem()) when the program did not show its window.
    bool start();
    void stop();
    const QString& problem() const { return m_problem; }

private:
    QString m_displayName;
    CounterPainter& m_painter;
    QProcess m_process;
    QString m_problem;
};
