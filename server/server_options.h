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
    // Per network address (IPv6: per /64); 0 connections means no limit.
    int maxConnectionsPerAddress = 256;
    double addressRateLimitPerSecond = 200;
    double addressRateBurst = 400;
    // A connection that has not registered by then is closed.
    double registerTimeoutSeconds = 10;
    // Unsent bytes a connection may fall behind before it is dropped as too slow.
    qint64 maxBacklogBytes = 8 * 1024 * 1024;
    // New key bindings (and IDs recorded as issued) per address and hour.
    double bindingsPerHour = 60;
    // Bindings nobody used for this long are forgotten.
    int bindingExpiryDays = 180;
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
