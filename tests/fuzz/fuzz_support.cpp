/*
 * Shared helpers for the entry functions: reporting a broken rule, decoding input, a temporary
 * folder and turning the Qt event loop by hand. pumpUntil() suits results that depend on sockets
 * or timers, drainEvents() work that is already queued.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace corvana::fuzz {

void broken(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

QString text(std::string_view data) { return QString::fromUtf8(data.data(), qsizetype(data.size())); }

const QString& scratchFolder() {
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        auto made = std::make_unique<QTemporaryDir>();
        require(made->isValid(), "no temporary folder");
        return made;
    }();
    static const QString path = dir->path();
    return path;
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    if (done()) return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer wake; // bounds each wait, so the limit is seen even when no event arrives
    wake.start(std::chrono::milliseconds(10));
    while (!done()) {
        if (clock.elapsed() > limit.count()) return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void drainEvents() {
    // Handling one event can queue another, so four rounds let short chains finish; a longer chain
    // can leave events behind.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Outside a running event loop processEvents() does not carry out deleteLater(), so those
        // events are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace corvana::fuzz
