/*
 * Formats durations and instants as short display text, with instants converted to local time
 * first.
 */
#include "record_format.h"

namespace corvana::RecordFormat {

namespace {
// Pads but does not cut: 5 gives 05 and 123 gives 123.
QString two(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }
} // namespace

QString duration(qint64 seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds < 3600) return two(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
    // For 7384 seconds: 2 hours, 123 % 60 = 3 minutes and 4 seconds, so 02:03:04.
    return two(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':') + two(seconds % 60);
}

QString date(UtcInstant instant) {
    const QDate local = instant.toLocal().date();
    return QString::number(local.year()) + QLatin1Char('-') + two(local.month()) + QLatin1Char('-') + two(local.day());
}

QString time(UtcInstant instant) {
    const QTime local = instant.toLocal().time();
    return two(local.hour()) + QLatin1Char(':') + two(local.minute());
}

QString day(UtcInstant instant, const QDateTime& now) {
    const QDateTime local = instant.toLocal();
    const QDate today = now.toLocalTime().date();
    // There is no upper bound, so an instant later than now is "Today" too.
    if (local >= today.startOfDay()) return QStringLiteral("Today");
    // Calendar days are used because a clock change can make a day shorter or longer than 24
    // hours.
    if (local >= today.addDays(-1).startOfDay()) return QStringLiteral("Yesterday");
    return QStringLiteral("Earlier");
}

} // namespace corvana::RecordFormat
