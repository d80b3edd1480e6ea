#include "xdg_autostart_startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace corvana {

XdgAutostartStartup::XdgAutostartStartup(QString executablePath, QString configHome)
    : m_executablePath(std::move(executablePath)), m_configHome(std::move(configHome)) {}

QString XdgAutostartStartup::entryPath() const {
    QString home = m_configHome;
    if (home.isEmpty()) home = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The base directory rules: a relative value is invalid and ignored.
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) home = QDir::homePath() + QStringLiteral("/.config");
    return home + QStringLiteral("/autostart/corvana.desktop");
}

QString XdgAutostartStartup::execValue(const QString& path) {
    QString quoted;
    quoted.reserve(path.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // Field codes start with %; a literal one is written twice.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // Exec is a string value, whose own escape character is the backslash.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}

QString XdgAutostartStartup::execOf(const QString& entryText) {
    bool inEntry = false;
    for (const QString& raw : entryText.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) continue;
        if (line.left(equals).trimmed() == QStringLiteral("Exec")) return line.mid(equals + 1).trimmed();
    }
    return QString();
}

QCoro::Task<bool> XdgAutostartStartup::isEnabled() {
    QFile file(entryPath());
    if (!file.exists()) co_return false;
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("the autostart entry cannot be read");
    const QString text = QString::fromUtf8(file.readAll());
    co_return !execOf(text).isEmpty();
}

QCoro::Task<> XdgAutostartStartup::setEnabled(bool enabled) {
    const QString path = entryPath();
    if (!enabled) {
        if (QFile::exists(path) && !QFile::remove(path)) throw std::runtime_error("the autostart entry cannot be removed");
        co_return;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error("the autostart folder cannot be created");
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Corvana\n"
                                        "Comment=Remote desktop\n"
                                        "Icon=corvana\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n")
                             .arg(execValue(m_executablePath));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw std::runtime_error("the autostart entry cannot be written");
}

} // namespace corvana
