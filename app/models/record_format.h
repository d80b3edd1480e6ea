#pragma once

#include "utc_instant.h"

#include <QDateTime>
#include <QString>

namespace corvana::RecordFormat {

// Under an hour MM:SS with MM the total minutes, otherwise HH:MM:SS; every field zero-padded
// to at least two digits (59 → 00:59, 3725 → 01:02:05).
QString duration(qint64 seconds);

// Local date as year-MM-DD, the year unpadded.
QString date(UtcInstant instant);

// Local time as HH:MM, 24-hour.
QString time(UtcInstant instant);

// "Today", "Yesterday" or "Earlier", measured against local midnights of `now`.
QString day(UtcInstant instant, const QDateTime& now = QDateTime::currentDateTime());

} // namespace corvana::RecordFormat
