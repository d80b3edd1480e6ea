#pragma once

#include <QObject>
#include <QString>

namespace corvana {

// The sentence builders as QML sees them (singleton "S"); each forwards to the pure function.
class SentenceBuilders : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE QString summary(const QString& name, const QString& duration, const QString& route) const;
    Q_INVOKABLE QString imported(qint64 count) const;
    Q_INVOKABLE QString previousCount(qint64 count) const;
    Q_INVOKABLE QString connectTo(const QString& deviceId) const;
    Q_INVOKABLE QString version(const QString& version, const QString& buildNumber) const;
    Q_INVOKABLE QString pingCounts(qint64 pings, qint64 pongs) const;
    Q_INVOKABLE QString phaseLabel(const QString& phaseName) const;
    Q_INVOKABLE QString errorLabel(const QString& message) const;
    Q_INVOKABLE QString signalingStatusLabel(const QString& statusName) const;
    // A duration in whole seconds as MM:SS below an hour, else HH:MM:SS.
    Q_INVOKABLE QString formatDuration(qint64 seconds) const;
};

} // namespace corvana
