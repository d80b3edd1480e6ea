#include "sentence_builders.h"

#include "sentences.h"

#include "models/record_format.h"

namespace corvana {

QString SentenceBuilders::summary(const QString& name, const QString& duration, const QString& route) const {
    return S::summary(name, duration, route);
}
QString SentenceBuilders::imported(qint64 count) const { return S::imported(count); }
QString SentenceBuilders::previousCount(qint64 count) const { return S::previousCount(count); }
QString SentenceBuilders::connectTo(const QString& deviceId) const { return S::connectTo(deviceId); }
QString SentenceBuilders::version(const QString& version, const QString& buildNumber) const {
    return S::version(version, buildNumber);
}
QString SentenceBuilders::pingCounts(qint64 pings, qint64 pongs) const { return S::pingCounts(pings, pongs); }
QString SentenceBuilders::phaseLabel(const QString& phaseName) const { return S::phaseLabel(phaseName); }
QString SentenceBuilders::errorLabel(const QString& message) const { return S::errorLabel(message); }
QString SentenceBuilders::signalingStatusLabel(const QString& statusName) const {
    return S::signalingStatusLabel(statusName);
}

QString SentenceBuilders::formatDuration(qint64 seconds) const { return RecordFormat::duration(seconds); }

} // namespace corvana
