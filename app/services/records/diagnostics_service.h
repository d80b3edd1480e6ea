#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvana {

class Clipboard;

struct PackageInfo {
    QString version;
    QString buildNumber;
};

// The version and build number of the running application.
PackageInfo currentPackageInfo();

// The operating-system identifier in lower case: "windows", "linux", "macos".
QString operatingSystemName();

// The diagnostics report: seven lines, each ending in a line feed. It names no credentials,
// IDs, server host, path or query, session descriptions, screen content or input.
QString buildDiagnostics(const QString& buildNumber, const QString& logLevel, const QString& sessionPhase,
                         const QString& signalingStatus, const QString& transportScheme, const QString& version);

namespace DiagnosticsNotice {
inline const QString copied =
    QStringLiteral("Diagnostics copied. Passwords, device IDs and TURN credentials are excluded.");
inline const QString failed = QStringLiteral("Diagnostics could not be copied. Please try again.");
} // namespace DiagnosticsNotice

// What the copy step reads at the moment of copying.
struct DiagnosticsSources {
    QString signalingStatus;
    QString sessionPhase;
    std::optional<QString> logLevel; // none while preferences are unavailable
    QStringList events;
    QString transportScheme;
    std::function<QCoro::Task<PackageInfo>()> packageInfo;
};

// The report followed by the event names, one per line, with no line feed after the last.
QString diagnosticsText(const PackageInfo& package, const DiagnosticsSources& sources);

// Builds the text, puts it on the clipboard and returns the notice to show.
QCoro::Task<QString> copyDiagnostics(const DiagnosticsSources& sources, Clipboard& clipboard);

} // namespace corvana
