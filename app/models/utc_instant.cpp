#include "utc_instant.h"

#include "format_error.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace corvana {

namespace {

constexpr qint64 microsPerMilli = 1000;

qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

[[noreturn]] void invalidDate() { throw FormatError(QStringLiteral("Invalid date format")); }

} // namespace

UtcInstant UtcInstant::fromDateTime(const QDateTime& time) {
    return UtcInstant(time.toMSecsSinceEpoch() * microsPerMilli);
}

UtcInstant UtcInstant::now() { return fromDateTime(QDateTime::currentDateTimeUtc()); }

QDateTime UtcInstant::toUtc() const {
    return QDateTime::fromMSecsSinceEpoch(floorDiv(m_micros, microsPerMilli), QTimeZone::utc());
}

QDateTime UtcInstant::toLocal() const { return toUtc().toLocalTime(); }

QString UtcInstant::toIsoString() const {
    const QDateTime utc = toUtc();
    const qint64 subMicros = m_micros - floorDiv(m_micros, microsPerMilli) * microsPerMilli;
    const QDate date = utc.date();
    const QTime time = utc.time();
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                       .arg(date.year(), 4, 10, QLatin1Char('0'))
                       .arg(date.month(), 2, 10, QLatin1Char('0'))
                       .arg(date.day(), 2, 10, QLatin1Char('0'))
                       .arg(time.hour(), 2, 10, QLatin1Char('0'))
                       .arg(time.minute(), 2, 10, QLatin1Char('0'))
                       .arg(time.second(), 2, 10, QLatin1Char('0'))
                       .arg(time.msec(), 3, 10, QLatin1Char('0'));
    if (subMicros != 0) text += QStringLiteral("%1").arg(subMicros, 3, 10, QLatin1Char('0'));
    text += QLatin1Char('Z');
    return text;
}

UtcInstant UtcInstant::parseIso(const QString& text) {
    // Anchored at the very end: "$" alone would also accept a trailing line feed.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        R"(([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[Tt ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)? ?([Zz]|[+-]\d\d(?::?\d\d)?)?)?)")));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) invalidDate();
    const int year = m.captured(1).toInt();
    const QDate date(year, m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) invalidDate();
    QString fraction = m.captured(7).left(6);
    while (fraction.size() < 6) fraction += QLatin1Char('0');
    const qint64 fractionMicros = fraction.toLongLong();
    const QTime time(hour, minute, second);
    const QString zone = m.captured(8);
    QDateTime moment;
    if (zone.isEmpty()) {
        moment = QDateTime(date, time, Qt::LocalTime);
    } else if (zone.compare(QStringLiteral("z"), Qt::CaseInsensitive) == 0) {
        moment = QDateTime(date, time, QTimeZone::utc());
    } else {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int offsetHours = digits.left(2).toInt();
        const int offsetMinutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (offsetMinutes > 59) invalidDate();
        moment = QDateTime(date, time, QTimeZone(sign * (offsetHours * 3600 + offsetMinutes * 60)));
    }
    if (!moment.isValid()) invalidDate();
    return UtcInstant(moment.toMSecsSinceEpoch() * microsPerMilli + fractionMicros);
}

} // namespace corvana
