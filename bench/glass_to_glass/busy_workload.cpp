/*
 * Runs the scrolling program as a child process on the given display and keeps the painter's
 * counter above it. start() blocks until the window is covered or a time limit passes, and the
 * destructor ends the process.
 */
#include "busy_workload.h"

#include "fixture_programs.h"

#include <QProcessEnvironment>

#include <utility>

using namespace std::chrono_literals;

BusyWorkload::BusyWorkload(QString displayName, CounterPainter& painter)
    : m_displayName(std::move(displayName)), m_painter(painter) {}

BusyWorkload::~BusyWorkload() { stop(); }

bool BusyWorkload::start() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Changed for the child only; this process keeps its own environment.
    environment.insert(QStringLiteral("DISPLAY"), m_displayName);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(corvana::testing::busyScreenProgram(), {});
    if (!m_process.waitForStarted(5000)) {
        m_problem = QStringLiteral("corvana-busy-screen did not start: ") + m_process.errorString();
        return false;
    }
    // Waits for one mapped window first, as a counter raised earlier could end up beneath the
    // workload.
    if (!m_painter.paintOnTop(1, 15s)) {
        m_problem = QStringLiteral("corvana-busy-screen did not show its window");
        stop();
        return false;
    }
    return true;
}

void BusyWorkload::stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    // Asks politely first and kills only after three seconds without an exit.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}
