#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace corvana {

class AppContainer;
class Clipboard;
class LicenceRegistry;

// The About screen's data and actions (singleton "About").
class AboutController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString versionLine READ versionLine NOTIFY changed)
    Q_PROPERTY(QString version READ version NOTIFY changed)
    Q_PROPERTY(QVariantList licences READ licences CONSTANT)
public:
    AboutController(AppContainer& container, Clipboard& clipboard, QObject* parent = nullptr);

    // "Loading", "Version unavailable" or "Version {version} · Build {build}".
    QString versionLine() const { return m_versionLine; }
    // The version when known, for the licence page; else empty.
    QString version() const { return m_version; }
    // [{packages: "Inter", text: "…"}], texts read when asked for.
    QVariantList licences() const;

    // Copies the diagnostics report, then calls `done` with the notice to show.
    Q_INVOKABLE void copyDiagnostics(const QJSValue& done);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> loadVersion();

    AppContainer& m_container;
    Clipboard& m_clipboard;
    QString m_versionLine = QStringLiteral("Loading");
    QString m_version;
};

} // namespace corvana
