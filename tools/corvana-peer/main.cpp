// corvana-peer: one device's real services without a screen, driven from the command line.
// See peer_options.cpp for the contract; events go to standard output as JSON lines.
#include "peer_options.h"
#include "peer_run.h"
#include "peer_stack.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "platform/malloc_arenas.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

QCoro::Task<> leave(corvana::peer::PeerStack& stack, int code) {
    co_await stack.shutdown();
    QCoreApplication::exit(code);
}

} // namespace

int main(int argc, char** argv) {
    corvana::limitMallocArenas();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvana-peer"));

    QString error;
    const auto options = corvana::peer::parseOptions(QCoreApplication::arguments(), error);
    if (!options) {
        std::fprintf(stderr, "corvana-peer: %s\n", qPrintable(error));
        return 1;
    }

    // SIGTERM and SIGINT end the run cleanly through the event loop.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return 1;
    std::signal(SIGTERM, onTerminate);
    std::signal(SIGINT, onTerminate);
    QSocketNotifier terminate(signalPipe[0], QSocketNotifier::Read);

    int exitCode = 0;
    {
        corvana::peer::PeerStack stack(options->server, options->profile, options->stun, options->tickCapture);
        corvana::peer::PeerRun run(*options, stack);
        // Every way out goes through the product's quit sequence, so the session ends with a
        // bye and its history entry is on disk before the process exits.
        bool quitting = false;
        auto quit = [&](int code) {
            if (quitting) return;
            quitting = true;
            corvana::detach(leave(stack, code), lcSession(), "Quitting");
        };
        QObject::connect(&terminate, &QSocketNotifier::activated, &app, [&] { quit(0); });
        // Queued: the run finishes from inside a session change, which the history recorder
        // must also see before the quit sequence waits for its writes.
        QObject::connect(&run, &corvana::peer::PeerRun::finished, &app, [&](int code) { quit(code); },
                         Qt::QueuedConnection);
        run.start();
        exitCode = app.exec();
    }
    return exitCode;
}
