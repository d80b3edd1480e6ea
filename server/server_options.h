#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace corvana::signal {

// Everything the server is told at start-up. Defaults are safe: loopback only, no TURN.
struct ServerOptions {
    QString listenAddress = QStringLiteral("127.0.0.1");
    quint16 port = 8080;
    QString certificateFile;
    QString keyFile;
    QStringList turnUrls;
    // Never from the command line: a file named by --turn-secret-file or CORVANA_TURN_SECRET.
    QByteArray turnSecret;
    qint64 turnTtlSeconds = 3600;
    QString dataFile;
    double heartbeatSeconds = 30;
    double requestTimeoutSeconds = 60;
    double rateLimitPerSecond = 50;
    double rateLimitBurst = 100;
    int maxConnections = 20000;
    // Plain ws on an address other machines reach; only with --insecure-listen.
    bool insecureListen = false;

    bool secure() const { return !certificateFile.isEmpty(); }
    // Whether device keys, passwords and TURN credentials would cross the network unencrypted.
    bool plainOnNetwork() const;
    bool turnEnabled() const { return !turnUrls.isEmpty(); }
};

struct ExitRequest {
    int code;
    QString text; // printed on stdout for code 0 (help, version), on stderr otherwise
};

// Reads the command line (and the TURN secret from its file or environment variable).
std::variant<ServerOptions, ExitRequest> parseServerOptions(const QStringList& arguments);

} // namespace corvana::signal
