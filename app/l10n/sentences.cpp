#include "sentences.h"

namespace corvana::S {

namespace {
QString pluralS(qint64 count) { return count == 1 ? QString() : QStringLiteral("s"); }
} // namespace

QString summary(const QString& name, const QString& duration, const QString& route) {
    return QStringLiteral("Session ended · %1 · %2 · %3").arg(name, duration, route);
}

QString imported(qint64 count) {
    return QStringLiteral("Imported %1 device%2.").arg(count).arg(pluralS(count));
}

QString previousCount(qint64 count) {
    return QStringLiteral("Connected %1 time%2 before").arg(count).arg(pluralS(count));
}

QString connectTo(const QString& deviceId) { return QStringLiteral("Connect to ") + deviceId; }

QString version(const QString& version, const QString& buildNumber) {
    return QStringLiteral("Version %1 · Build %2").arg(version, buildNumber);
}

QString pingCounts(qint64 pings, qint64 pongs) {
    return QStringLiteral("Input channel · Pings received: %1 · Pongs received: %2").arg(pings).arg(pongs);
}

QString phaseLabel(const QString& phaseName) {
    if (phaseName == QLatin1String("requesting")) return QStringLiteral("Waiting for host to accept");
    if (phaseName == QLatin1String("awaitingApproval")) return QStringLiteral("Incoming connection");
    if (phaseName == QLatin1String("selectingScreen")) return QStringLiteral("Choose a monitor");
    if (phaseName == QLatin1String("negotiating")) return QStringLiteral("Connecting");
    if (phaseName == QLatin1String("connected")) return QStringLiteral("Connected");
    if (phaseName == QLatin1String("disconnecting")) return QStringLiteral("Disconnecting…");
    return QStringLiteral("Ready");
}

QString errorLabel(const QString& message) {
    const QString text = message.toLower();
    const auto has = [&text](const char* word) { return text.contains(QLatin1String(word)); };
    // Order matters: the first matching rule names the message.
    if (has("password") && has("incorrect")) return QStringLiteral("Wrong password");
    if (has("locked")) return QStringLiteral("Temporarily locked");
    if (has("declined") || has("rejected")) return QStringLiteral("Declined");
    if (has("offline")) return QStringLiteral("Device offline");
    if (has("timed out") || has("timeout")) return QStringLiteral("Timed out");
    return QStringLiteral("Connection failed");
}

QString signalingStatusLabel(const QString& statusName) {
    if (statusName == QLatin1String("connected")) return QStringLiteral("Online");
    if (statusName == QLatin1String("connecting")) return QStringLiteral("Connecting");
    if (statusName == QLatin1String("registering")) return QStringLiteral("Registering");
    if (statusName == QLatin1String("reconnecting")) return QStringLiteral("Reconnecting");
    return QStringLiteral("Offline");
}

QString routeLabel(const QString& routeName) {
    if (routeName == QLatin1String("direct")) return QStringLiteral("Direct");
    if (routeName == QLatin1String("relayed")) return QStringLiteral("Relayed");
    return QStringLiteral("Route unavailable");
}

} // namespace corvana::S
