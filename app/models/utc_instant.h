#pragma once

#include <QDateTime>
#include <QString>

#include <compare>

namespace corvana {

// A point in time with microsecond precision, kept as microseconds since the Unix epoch.
// Records written by earlier versions carry microseconds; QDateTime alone would drop them.
class UtcInstant {
public:
    constexpr UtcInstant() = default;
    static constexpr UtcInstant fromMicroseconds(qint64 micros) { return UtcInstant(micros); }
    static UtcInstant fromDateTime(const QDateTime& time);
    static UtcInstant now();

    constexpr qint64 microseconds() const { return m_micros; }
    QDateTime toUtc() const;
    QDateTime toLocal() const;

    UtcInstant plusMicroseconds(qint64 micros) const { return UtcInstant(m_micros + micros); }

    // "2024-05-01T09:30:00.000Z"; the microsecond digits are added when they are not zero.
    QString toIsoString() const;

    // ISO-8601 date or date-time; a text without an offset is local time. Throws FormatError
    // "Invalid date format" for anything else.
    static UtcInstant parseIso(const QString& text);

    constexpr auto operator<=>(const UtcInstant&) const = default;

private:
    constexpr explicit UtcInstant(qint64 micros) : m_micros(micros) {}
    qint64 m_micros = 0;
};

} // namespace corvana
