#pragma once

#include <QObject>

class QSocketNotifier;

namespace corvana::signal {

// Turns SIGTERM and SIGINT into a Qt signal on the event loop. The POSIX handler only writes one
// byte into a socket pair (the async-signal-safe self-pipe pattern); everything else happens in
// requested(), on the main thread.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void requested();

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace corvana::signal
