// corvana-signal: the Corvana signaling server.
#include "server_options.h"
#include "signal_server.h"
#include "termination_signals.h"

#include <QCoreApplication>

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
    // Qt's own event dispatcher rather than GLib's: with 10,000 sockets bench/signal_load measured
    // about 6,000 relayed messages per second under GLib's and over 80,000 under Qt's.
    qputenv("QT_NO_GLIB", "1");
    // Runtime warnings read like the start-up lines: one line each, named for the program.
    qSetMessagePattern(QStringLiteral("corvana-signal: %{message}"));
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

    corvana::signal::TerminationSignals termination;
    corvana::signal::SignalServer server(options);
    if (const auto error = server.start()) {
        std::fprintf(stderr, "corvana-signal: %s\n", qPrintable(*error));
        return 1;
    }
    QObject::connect(&termination, &corvana::signal::TerminationSignals::requested, &server,
                     &corvana::signal::SignalServer::shutdown);
    QObject::connect(&server, &corvana::signal::SignalServer::stopped, &app, &QCoreApplication::quit);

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
    const int code = app.exec();
    std::printf("corvana-signal stopped\n");
    return code;
}
