/*
 * Gives code a one-shot timer it can start, stop and query; a subclass supplies the clock and
 * calls fire() when time is up.
 */
#pragma once

#include <QTimer>

#include <functional>
#include <memory>

namespace corvana {

// A single-shot timer behind an interface, so tests can drive time by hand.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    virtual void start(int milliseconds) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    void setTimeout(std::function<void()> callback) { m_timeout = std::move(callback); }

protected:
    // Does nothing until a callback has been set.
    void fire() {
        if (m_timeout) m_timeout();
    }

private:
    std::function<void()> m_timeout;
};

class QtOneShotTimer final : public OneShotTimer {
public:
    QtOneShotTimer() {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        // A single-shot QTimer is already inactive when timeout arrives, so the callback may start
        // it again.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { fire(); });
    }
    void start(int milliseconds) override { m_timer.start(milliseconds); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace corvana
