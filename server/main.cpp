// corvana-signal: the Corvana signaling server.
#include "server_options.h"
#include "signal_server.h"

#include <QCoreApplication>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Every client holds a socket; take all the descriptors the system allows this process.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Runtime warnings read like the start-up lines: one line each, named for the program.
    qSetMessagePattern(QStringLiteral("corvana-signal: %{message}"));
    // For the command line and the data folder only: the network runs on Asio, not on Qt's
    // event loop, which never starts here.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvana-signal"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANA_SIGNAL_VERSION));

    auto parsed = corvana::signal::parseServerOptions(QCoreApplication::arguments());
    if (auto* exit = std::get_if<corvana::signal::ExitRequest>(&parsed)) {
        std::fprintf(exit->code == 0 ? stdout : stderr, "%s\n", qPrintable(exit->text));
        return exit->code;
    }
    const auto options = std::get<corvana::signal::ServerOptions>(std::move(parsed));
    raiseDescriptorLimit();

    // One thread runs everything (the hint tells Asio so).
    boost::asio::io_context io(1);
    corvana::signal::SignalServer server(options, io);
    if (const auto error = server.start()) {
        std::fprintf(stderr, "corvana-signal: %s\n", qPrintable(*error));
        return 1;
    }
    boost::asio::signal_set termination(io, SIGTERM, SIGINT);
    termination.async_wait([&](const boost::system::error_code& error, int) {
        if (!error) server.shutdown([&io] { io.stop(); });
    });

    if (options.plainOnNetwork()) {
        std::fprintf(stderr,
                     "corvana-signal: WARNING: --insecure-listen: serving plain ws on %s; device keys, session "
                     "passwords and TURN credentials cross the network unencrypted\n",
                     qPrintable(server.url()));
        std::fflush(stderr);
    }
    std::printf("corvana-signal %s listening on %s (TURN credentials %s)\n", CORVANA_SIGNAL_VERSION,
                qPrintable(server.url()), options.turnEnabled() ? "on" : "off");
    std::fflush(stdout);
    io.run();
    std::printf("corvana-signal stopped\n");
    return 0;
}
