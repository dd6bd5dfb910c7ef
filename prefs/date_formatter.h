#pragma once

#include "prefs/language.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace wrenfal {

// Short date labels for the timeline, the reading view and the garden. Every
// function works in `zone`, the system's time zone unless a caller pins one.
namespace WrenfalDateFormatter {

// An RFC 3339 date-time ("2024-03-05T09:05:00Z", "2024-03-05T09:05:00.123+08:00"),
// as a UTC date-time with milliseconds; absent for anything else.
std::optional<QDateTime> parseISO(const QString& text);

// Numeric month and day in the language's order ("3/5").
QString dayString(const QDateTime& date, WrenfalLanguage language,
                  const QTimeZone& zone = QTimeZone::systemTimeZone());
// "HH:mm" on the 24-hour clock, the same in every language.
QString time24String(const QDateTime& date, const QTimeZone& zone = QTimeZone::systemTimeZone());
QString yearString(const QDateTime& date, const QTimeZone& zone = QTimeZone::systemTimeZone());

// These parse `iso` first and give it back unchanged when it does not parse.
// Day, a space, time.
QString originString(const QString& iso, WrenfalLanguage language,
                     const QTimeZone& zone = QTimeZone::systemTimeZone());
// Day, a line feed, time.
QString timelineNormalLabel(const QString& iso, WrenfalLanguage language,
                            const QTimeZone& zone = QTimeZone::systemTimeZone());
// Year, a line feed, day.
QString timelineCoarseLabel(const QString& iso, WrenfalLanguage language,
                            const QTimeZone& zone = QTimeZone::systemTimeZone());
// Month name, day and time within the year of `now`; otherwise the medium date
// with the short time.
QString fullDateTime(const QString& iso, WrenfalLanguage language,
                     const QTimeZone& zone = QTimeZone::systemTimeZone(),
                     const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace WrenfalDateFormatter
} // namespace wrenfal
