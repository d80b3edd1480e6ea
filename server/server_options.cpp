/*
 * Turns the command line, and for the TURN secret the environment or a file, into either a fully
 * checked ServerOptions or an ExitRequest holding an exit code and the text to print. Nothing is
 * printed and the process is not ended here; main does both. The options are declared first, then
 * parsed, then converted and checked group by group, and the first failed check decides the
 * message. Order matters where a check reads fields that were filled earlier: the plain-text check
 * needs the address and certificate files, and the TURN secret check needs the URLs.
 */
#include "server_options.h"

#include "models/signaling_protocol.h"
#include "models/turn_credentials.h"

#include <QCommandLineParser>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>

namespace corvana::signal {

namespace {

// Used both to read the variable and to name it in the error message. The application description
// below spells the name out again, so a rename has to touch that text too.
constexpr const char* kSecretVariable = "CORVANA_TURN_SECRET";

// Code 2 marks a command line that was refused. main sends the text of any nonzero code to stderr,
// while help and version use code 0 and go to stdout.
ExitRequest usageError(const QString& text) { return ExitRequest{2, text}; }

// Accepts fractions, so "0.5" gives 0.5, while "0", "-3", "abc" and an empty text give nothing.
std::optional<double> positiveNumber(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Written as !(value > 0) rather than value <= 0 because every comparison with NaN is false:
    // "nan" converts successfully and is refused only by this form.
    if (!ok || !(value > 0)) return std::nullopt;
    return value;
}

} // namespace

// The answer depends on the certificate settings and the listen address, so it means something
// only once both are stored. parseServerOptions uses it to refuse a start, and main uses it again
// to print the warning.
bool ServerOptions::plainOnNetwork() const {
    return !secure() && !SignalingProtocol::isLoopbackHost(listenAddress);
}

// `arguments` must begin with the program name, as QCoreApplication::arguments() does, because the
// parser skips the first entry.
std::variant<ServerOptions, ExitRequest> parseServerOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Corvana signaling server: registers devices, relays session messages and hands out TURN "
        "credentials.\nThe TURN shared secret is read from --turn-secret-file or the environment variable "
        "CORVANA_TURN_SECRET, never from the command line."));
    // Declared as an ordinary option, so that asking for help comes back to the caller as an
    // ExitRequest. In the options below, the default in parentheses is only help text; the value
    // that takes effect is the last constructor argument, and the two must be changed together.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version."));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Address to listen on (127.0.0.1)."),
                                    QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port, 0 for any free one (8080)."),
                                  QStringLiteral("port"), QStringLiteral("8080"));
    // Without a default, value() returns an empty string when the option is absent. The checks on
    // --cert, --key and --data-file rely on that to tell that nothing was given.
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("PEM certificate chain: serve wss."),
                                  QStringLiteral("file"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("PEM private key of --cert."),
                                 QStringLiteral("file"));
    const QCommandLineOption turnUrl(QStringLiteral("turn-url"),
                                     QStringLiteral("TURN URL handed to clients, e.g. turn:relay.example.com:3478 "
                                                    "(repeat for more, at most 8)."),
                                     QStringLiteral("url"));
    const QCommandLineOption turnSecretFile(QStringLiteral("turn-secret-file"),
                                            QStringLiteral("File holding the TURN shared secret (coturn "
                                                           "static-auth-secret)."),
                                            QStringLiteral("file"));
    const QCommandLineOption turnTtl(QStringLiteral("turn-ttl"), QStringLiteral("TURN credential lifetime (3600)."),
                                     QStringLiteral("seconds"), QStringLiteral("3600"));
    const QCommandLineOption dataFile(QStringLiteral("data-file"),
                                      QStringLiteral("File remembering which device key owns which ID."),
                                      QStringLiteral("file"));
    const QCommandLineOption heartbeat(QStringLiteral("heartbeat"),
                                       QStringLiteral("Ping interval; a client that has not answered the previous "
                                                      "ping is dropped (30)."),
                                       QStringLiteral("seconds"), QStringLiteral("30"));
    const QCommandLineOption requestTimeout(QStringLiteral("request-timeout"),
                                            QStringLiteral("How long a connection request may wait for acceptance "
                                                           "(60)."),
                                            QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption rateLimit(QStringLiteral("rate-limit"),
                                       QStringLiteral("Messages per second allowed per connection (50)."),
                                       QStringLiteral("count"), QStringLiteral("50"));
    const QCommandLineOption rateBurst(QStringLiteral("rate-burst"),
                                       QStringLiteral("Messages a connection may send at once (100)."),
                                       QStringLiteral("count"), QStringLiteral("100"));
    const QCommandLineOption maxConnections(QStringLiteral("max-connections"),
                                            QStringLiteral("Connections held at most (20000)."),
                                            QStringLiteral("count"), QStringLiteral("20000"));
    const QCommandLineOption perAddress(QStringLiteral("max-connections-per-address"),
                                        QStringLiteral("Connections held at most from one address, an IPv6 /64 "
                                                       "counting as one (256; 0 for no limit)."),
                                        QStringLiteral("count"), QStringLiteral("256"));
    const QCommandLineOption addressRate(QStringLiteral("address-rate-limit"),
                                         QStringLiteral("Messages and new connections per second allowed from one "
                                                        "address (200)."),
                                         QStringLiteral("count"), QStringLiteral("200"));
    const QCommandLineOption addressBurst(QStringLiteral("address-rate-burst"),
                                          QStringLiteral("Messages and new connections one address may send at "
                                                         "once (400)."),
                                          QStringLiteral("count"), QStringLiteral("400"));
    const QCommandLineOption registerTimeout(QStringLiteral("register-timeout"),
                                             QStringLiteral("How long a new connection may take to register before "
                                                            "it is closed (10)."),
                                             QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption maxBacklog(QStringLiteral("max-backlog"),
                                        QStringLiteral("Unsent bytes a connection may fall behind before it is "
                                                       "dropped (8388608)."),
                                        QStringLiteral("bytes"), QStringLiteral("8388608"));
    const QCommandLineOption bindingRate(QStringLiteral("bindings-per-hour"),
                                         QStringLiteral("New device-key bindings one address may make per hour "
                                                        "(60)."),
                                         QStringLiteral("count"), QStringLiteral("60"));
    const QCommandLineOption bindingExpiry(QStringLiteral("binding-expiry-days"),
                                           QStringLiteral("Days after its last use a device-key binding is "
                                                          "forgotten (180)."),
                                           QStringLiteral("days"), QStringLiteral("180"));
    // Has no value name, so it is a plain switch and only isSet() is asked about it.
    const QCommandLineOption insecureListen(
        QStringLiteral("insecure-listen"),
        QStringLiteral("Serve plain ws on an address other than loopback, without --cert and --key. Device keys, "
                       "session passwords and TURN credentials then cross the network unencrypted."));
    // An option left out of this list would be reported as unknown when a user gives it.
    parser.addOptions({help, version, listen, port, cert, key, turnUrl, turnSecretFile, turnTtl, dataFile, heartbeat,
                       requestTimeout, rateLimit, rateBurst, maxConnections, perAddress, addressRate, addressBurst,
                       registerTimeout, maxBacklog, bindingRate, bindingExpiry, insecureListen});
    // parse() reports a failure through its return value, where process() would print the error
    // and exit by itself.
    if (!parser.parse(arguments)) return usageError(parser.errorText());
    // Help and version are answered before any value is checked, so "--port abc --help" still
    // prints the help. An unknown option is refused earlier, even beside --help.
    if (parser.isSet(help)) return ExitRequest{0, parser.helpText()};
    if (parser.isSet(version)) return ExitRequest{0, QStringLiteral("corvana-signal " CORVANA_SIGNAL_VERSION)};
    // Catches a forgotten option name: "corvana-signal 9000" is refused instead of quietly
    // listening on the default port.
    if (!parser.positionalArguments().isEmpty()) {
        return usageError(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));
    }

    ServerOptions options;
    options.listenAddress = parser.value(listen);
    // QHostAddress parses literal addresses and does no name lookup, so a host name such as
    // "localhost" is refused here, as is an empty value.
    if (QHostAddress(options.listenAddress).isNull()) {
        return usageError(QStringLiteral("--listen needs an IP address"));
    }
    bool ok = false;
    const uint portValue = parser.value(port).toUInt(&ok);
    // The range check has to precede the narrowing cast: 65536 would otherwise become 0, which
    // asks for any free port.
    if (!ok || portValue > 65535) return usageError(QStringLiteral("--port needs a number from 0 to 65535"));
    options.port = static_cast<quint16>(portValue);

    options.certificateFile = parser.value(cert);
    options.keyFile = parser.value(key);
    // True when exactly one of the two is empty; both given or both absent pass.
    if (options.certificateFile.isEmpty() != options.keyFile.isEmpty()) {
        return usageError(QStringLiteral("--cert and --key go together"));
    }
    options.insecureListen = parser.isSet(insecureListen);
    // Must follow the assignments of the address and both files, which plainOnNetwork() depends
    // on. With wss or a loopback address, --insecure-listen changes nothing in this check.
    if (options.plainOnNetwork() && !options.insecureListen) {
        return usageError(QStringLiteral(
            "--listen %1 is not a loopback address: give --cert and --key to serve wss, or --insecure-listen to "
            "send device keys, session passwords and TURN credentials over the network unencrypted")
                              .arg(options.listenAddress));
    }

    // values() collects each repetition of the option, and gives an empty list when there is none.
    options.turnUrls = parser.values(turnUrl);
    if (options.turnUrls.size() > TurnCredentials::maxUrls) {
        return usageError(QStringLiteral("at most %1 --turn-url values").arg(TurnCredentials::maxUrls));
    }
    for (const QString& url : options.turnUrls) {
        if (!TurnCredentials::isValidTurnUrl(url)) return usageError(QStringLiteral("invalid TURN URL: %1").arg(url));
    }
    // `ok` is shared by the integer conversions and overwritten by each, so it has to be tested
    // before the next one. The message states the upper limit as a literal and must follow any
    // change of maxTtl.
    const qint64 ttl = parser.value(turnTtl).toLongLong(&ok);
    if (!ok || ttl < 1 || ttl > TurnCredentials::maxTtl) {
        return usageError(QStringLiteral("--turn-ttl needs a number of seconds from 1 to 2147483647"));
    }
    options.turnTtlSeconds = ttl;
    // A given file takes precedence: the environment is then not consulted, even if the file turns
    // out empty. An unreadable file stops the start whether or not a TURN URL was given.
    if (parser.isSet(turnSecretFile)) {
        QFile file(parser.value(turnSecretFile));
        if (!file.open(QIODevice::ReadOnly)) return usageError(QStringLiteral("the TURN secret file cannot be read"));
        // Trimming drops the newline that editors leave at the end of a file, which would
        // otherwise become part of the secret.
        options.turnSecret = file.readAll().trimmed();
    } else {
        options.turnSecret = qgetenv(kSecretVariable).trimmed();
    }
    // An unset variable, an empty file and one holding only whitespace all arrive here as an empty
    // secret. A secret given while TURN is off is accepted.
    if (options.turnEnabled() && options.turnSecret.isEmpty()) {
        return usageError(QStringLiteral("--turn-url needs a shared secret from --turn-secret-file or %1")
                              .arg(QLatin1String(kSecretVariable)));
    }

    options.dataFile = parser.value(dataFile);
    // Also covers an explicitly empty --data-file. The generic location does not include the
    // application name, so the folder is added by hand. The ".sqlite" ending matters to
    // DeviceRegistry::open, which looks for an older ".jsonl" file beside a path that ends this
    // way.
    if (options.dataFile.isEmpty()) {
        options.dataFile = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/corvana-signal/device-ids.sqlite");
    }

    // All four are converted before the test so that one message can cover the group; they may be
    // dereferenced only after it.
    const auto heartbeatValue = positiveNumber(parser.value(heartbeat));
    const auto requestValue = positiveNumber(parser.value(requestTimeout));
    const auto rateValue = positiveNumber(parser.value(rateLimit));
    const auto burstValue = positiveNumber(parser.value(rateBurst));
    if (!heartbeatValue || !requestValue || !rateValue || !burstValue) {
        return usageError(
            QStringLiteral("--heartbeat, --request-timeout, --rate-limit and --rate-burst need positive numbers"));
    }
    options.heartbeatSeconds = *heartbeatValue;
    options.requestTimeoutSeconds = *requestValue;
    options.rateLimitPerSecond = *rateValue;
    // RateLimiter caps its tokens at the burst and needs a whole token per message. With a burst
    // of 0.5 it would never reach 1.0 and would refuse every message, so smaller values are raised
    // to 1.
    options.rateLimitBurst = std::max(*burstValue, 1.0);
    options.maxConnections = parser.value(maxConnections).toInt(&ok);
    if (!ok || options.maxConnections < 1) return usageError(QStringLiteral("--max-connections needs a positive number"));
    options.maxConnectionsPerAddress = parser.value(perAddress).toInt(&ok);
    // A failed conversion also yields 0, which here means no limit. Testing `ok` keeps a typing
    // error such as "25x" from removing the limit.
    if (!ok || options.maxConnectionsPerAddress < 0) {
        return usageError(QStringLiteral("--max-connections-per-address needs a number, 0 for no limit"));
    }
    const auto addressRateValue = positiveNumber(parser.value(addressRate));
    const auto addressBurstValue = positiveNumber(parser.value(addressBurst));
    const auto registerValue = positiveNumber(parser.value(registerTimeout));
    const auto bindingValue = positiveNumber(parser.value(bindingRate));
    if (!addressRateValue || !addressBurstValue || !registerValue || !bindingValue) {
        return usageError(QStringLiteral("--address-rate-limit, --address-rate-burst, --register-timeout and "
                                         "--bindings-per-hour need positive numbers"));
    }
    options.addressRateLimitPerSecond = *addressRateValue;
    // The same floor of one whole token as for the burst of a single connection.
    options.addressRateBurst = std::max(*addressBurstValue, 1.0);
    options.registerTimeoutSeconds = *registerValue;
    options.bindingsPerHour = *bindingValue;
    // Takes plain digits only, so "8M" is refused; the default of 8388608 is 8 MiB.
    options.maxBacklogBytes = parser.value(maxBacklog).toLongLong(&ok);
    // Below two full frames a client reading at full speed could still be dropped by one large message.
    if (!ok || options.maxBacklogBytes < 2 * SignalingProtocol::maxFrameBytes) {
        // The limit shown is computed from the same expression as the check, so the two stay in
        // step.
        return usageError(QStringLiteral("--max-backlog needs a number of bytes of at least %1")
                              .arg(2 * SignalingProtocol::maxFrameBytes));
    }
    options.bindingExpiryDays = parser.value(bindingExpiry).toInt(&ok);
    // Zero is refused because DeviceRegistry::expire, given an age of 0, would delete every ID
    // last used before the current second.
    if (!ok || options.bindingExpiryDays < 1) {
        return usageError(QStringLiteral("--binding-expiry-days needs a positive number of days"));
    }
    return options;
}

} // namespace corvana::signal
