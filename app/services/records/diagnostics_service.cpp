#include "services/records/diagnostics_service.h"

#include "corvana_config.h"
#include "platform/clipboard.h"

#include <QSysInfo>

#include <exception>

namespace corvana {

PackageInfo currentPackageInfo() {
    return PackageInfo{QStringLiteral(CORVANA_VERSION), QStringLiteral(CORVANA_BUILD_NUMBER)};
}

QString operatingSystemName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QSysInfo::productType().toLower();
#endif
}

QString buildDiagnostics(const QString& buildNumber, const QString& logLevel, const QString& sessionPhase,
                         const QString& signalingStatus, const QString& transportScheme, const QString& version) {
    QString text;
    text += QStringLiteral("Corvana ") + version + QLatin1Char('+') + buildNumber + QLatin1Char('\n');
    text += QStringLiteral("OS: ") + operatingSystemName() + QLatin1Char('\n');
    text += QStringLiteral("Signaling: ") + signalingStatus + QLatin1Char('\n');
    text += QStringLiteral("Session: ") + sessionPhase + QLatin1Char('\n');
    text += QStringLiteral("Transport: ") + transportScheme + QLatin1Char('\n');
    text += QStringLiteral("UI log level: ") + logLevel + QLatin1Char('\n');
    text += QStringLiteral("Credentials, IDs, server host/path/query, SDP, screen content and input are excluded.\n");
    return text;
}

QString diagnosticsText(const PackageInfo& package, const DiagnosticsSources& sources) {
    return buildDiagnostics(package.buildNumber, sources.logLevel.value_or(QStringLiteral("warning")),
                            sources.sessionPhase, sources.signalingStatus, sources.transportScheme, package.version) +
           sources.events.join(QLatin1Char('\n'));
}

namespace {
QCoro::Task<QString> copyStep(DiagnosticsSources sources, Clipboard* clipboard) {
    PackageInfo package{QStringLiteral("unavailable"), QStringLiteral("unavailable")};
    try {
        if (sources.packageInfo) package = co_await sources.packageInfo();
    } catch (const std::exception&) {
    }
    try {
        const QString text = diagnosticsText(package, sources);
        co_await clipboard->setText(text);
    } catch (const std::exception&) {
        co_return QString(DiagnosticsNotice::failed);
    }
    co_return QString(DiagnosticsNotice::copied);
}
} // namespace

QCoro::Task<QString> copyDiagnostics(const DiagnosticsSources& sources, Clipboard& clipboard) {
    return copyStep(sources, &clipboard);
}

} // namespace corvana
