/*
 * Turns timestamps into short date labels. The labels that start from text go through parseISO,
 * which yields a UTC moment or sends the original text straight back; the moment then passes
 * through one of ICU's formatters, and the result returns to Qt as a QString. The formatters and
 * the calendar are kept per thread and are changed by use: the time zone is set on them again
 * before each formatting or year lookup, so nothing may rely on the zone a previous call left
 * behind.
 */
#include "prefs/date_formatter.h"

#include <QRegularExpression>
#include <array>
#include <chrono>
#include <memory>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>

using namespace Qt::Literals::StringLiterals;

namespace wrenfal::WrenfalDateFormatter {

namespace {

QString fromICU(const icu::UnicodeString& text) {
    // Both sides hold UTF-16, so the cast only changes the type of pointer. QString copies the
    // characters, so the result outlives the ICU string.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale localeOf(WrenfalLanguage language) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(rawValue(language).toStdString(), status);
    // A tag ICU rejects gives the root locale, so dates still come out, in a neutral form.
    return U_SUCCESS(status) ? locale : icu::Locale::getRoot();
}

std::unique_ptr<icu::DateFormat> skeletonFormat(const char* skeleton, WrenfalLanguage language) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = localeOf(language);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    // ICU calls do nothing once the status holds a failure, so the single check at the end covers
    // both this call and the constructor after it.
    icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    // Without the move the conditional would need a copy, which a unique_ptr does not allow.
    return U_SUCCESS(status) ? std::move(format) : nullptr;
}

std::unique_ptr<icu::DateFormat> mediumDateShortTime(WrenfalLanguage language) {
    // ICU hands over a raw pointer that the caller owns, and a null one when it fails; `format`
    // turns null into an empty string.
    return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, localeOf(language)));
}

std::unique_ptr<icu::DateFormat> fixed24HourTime() {
    UErrorCode status = U_ZERO_ERROR;
    // A literal pattern rather than a skeleton, so that no locale can turn it into a 12-hour
    // clock. "HH" pads the hour: five past nine is "09:05".
    auto format =
        std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"HH:mm"), icu::Locale("en_GB"), status);
    return U_SUCCESS(status) ? std::move(format) : nullptr;
}

// Building a formatter loads locale data and costs far more than formatting,
// and ICU formatters are not to be shared between threads: each thread that
// formats dates keeps its own set, built on first use.
struct Formatters {
    // In these arrays index 0 is Chinese and index 1 English, the order `slot` relies on. A
    // skeleton names only the wanted fields; the locale decides their order and separators.
    std::array<std::unique_ptr<icu::DateFormat>, 2> day{skeletonFormat("Md", WrenfalLanguage::zhCN),
                                                        skeletonFormat("Md", WrenfalLanguage::en)};
    // "j" asks for the hour in the locale's own cycle, with an AM/PM mark where the locale uses
    // one.
    std::array<std::unique_ptr<icu::DateFormat>, 2> monthDayTime{
        skeletonFormat("MMMdjmm", WrenfalLanguage::zhCN), skeletonFormat("MMMdjmm", WrenfalLanguage::en)};
    std::array<std::unique_ptr<icu::DateFormat>, 2> mediumShort{mediumDateShortTime(WrenfalLanguage::zhCN),
                                                                mediumDateShortTime(WrenfalLanguage::en)};
    std::unique_ptr<icu::DateFormat> time24 = fixed24HourTime();
    // The current calendar: the one of the process's default locale.
    std::unique_ptr<icu::Calendar> calendar = [] {
        // On failure the calendar stays null, and `yearOf` then reports no year.
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> made(icu::Calendar::createInstance(status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
};

Formatters& formatters() {
    // Built on a thread's first call and destroyed when that thread ends, so the reference must
    // not be handed to another thread.
    thread_local Formatters perThread;
    return perThread;
}

std::size_t slot(WrenfalLanguage language) {
    return language == WrenfalLanguage::zhCN ? 0 : 1;
}

// Qt's zone data gives the offset at that moment; ICU then only needs a fixed offset.
icu::SimpleTimeZone zoneAt(const QDateTime& date, const QTimeZone& zone) {
    // Qt counts the offset in seconds, ICU in milliseconds: +08:00 is 28800 s, passed as 28800000.
    // The zone has no daylight-saving rules, so it holds for this one moment and has to be made
    // anew for another date.
    return icu::SimpleTimeZone(zone.offsetFromUtc(date) * 1000, icu::UnicodeString(u"local"));
}

QString format(icu::DateFormat* formatter, const QDateTime& date, const QTimeZone& zone) {
    if (formatter == nullptr) {
        return {};
    }
    // The formatter is shared by later calls on this thread, so the zone must be set before
    // formatting. ICU copies the zone, which lets a temporary be passed.
    formatter->setTimeZone(zoneAt(date, zone));
    icu::UnicodeString out;
    formatter->format(static_cast<UDate>(date.toMSecsSinceEpoch()), out);
    return fromICU(out);
}

std::optional<int> yearOf(const QDateTime& date, const QTimeZone& zone) {
    icu::Calendar* calendar = formatters().calendar.get();
    if (calendar == nullptr) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTimeZone(zoneAt(date, zone));
    // The calendar has to hold both the zone and the moment before the year is read, because the
    // same moment can fall in different years in different zones.
    calendar->setTime(static_cast<UDate>(date.toMSecsSinceEpoch()), status);
    int year = calendar->get(UCAL_YEAR, status);
    return U_SUCCESS(status) ? std::optional<int>(year) : std::nullopt;
}

int number(const QString& text, qsizetype from, qsizetype length) {
    // `sliced` requires the range to lie inside the text, and `toInt` gives 0 for anything but a
    // number. Callers pass only positions that the pattern in `parseISO` has already proved to be
    // digits.
    return QStringView(text).sliced(from, length).toInt();
}

} // namespace

std::optional<QDateTime> parseISO(const QString& text) {
    // RFC 3339 date-time: upper-case "T" and "Z", seconds required, a fraction
    // of any length, an offset with a colon. ASCII digits only.
    thread_local const QRegularExpression form(QRegularExpression::anchoredPattern(
        u"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]+)?(Z|[+-][0-9]{2}:[0-9]{2})"_s));
    QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }

    using namespace std::chrono;
    // The pattern fixes the width of these fields, so they can be read by position. It does not
    // limit their values: 30 February gets this far and is refused by `ok()` below.
    year_month_day date{year{number(text, 0, 4)}, month{static_cast<unsigned>(number(text, 5, 2))},
                        day{static_cast<unsigned>(number(text, 8, 2))}};
    int hour = number(text, 11, 2);
    int minute = number(text, 14, 2);
    int second = number(text, 17, 2);
    // No leap seconds: the clock of this program has none.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }

    int milliseconds = 0;
    if (match.hasCaptured(1)) {
        // The digits after the dot, cut to milliseconds.
        QString digits = match.captured(1).mid(1, 3).leftJustified(3, u'0');
        // ".5" gives 500, ".12" gives 120 and ".1239" gives 123, cut rather than rounded.
        milliseconds = digits.toInt();
    }

    int offsetMinutes = 0;
    QString zone = match.captured(2);
    if (zone != u"Z"_s) {
        // Position 0 is the sign and position 3 the colon.
        int offsetHours = number(zone, 1, 2);
        int offsetRest = number(zone, 4, 2);
        if (offsetHours > 23 || offsetRest > 59) {
            return std::nullopt;
        }
        // "+08:00" gives 480 and "-05:30" gives -330; the sign applies to the minutes as well as
        // the hours.
        offsetMinutes = (offsetHours * 60 + offsetRest) * (zone.front() == u'-' ? -1 : 1);
    }

    // Local time minus its offset is UTC. For 09:05+08:00 the minutes are 5 - 480 = -475, and nine
    // hours less 475 minutes is 01:05. Negative minutes are fine, since the sum carries over into
    // the previous day or year. Adding milliseconds makes the whole sum count in them, as the next
    // step needs.
    auto at = sys_days{date} + hours{hour} + minutes{minute - offsetMinutes} + seconds{second} +
              std::chrono::milliseconds{milliseconds};
    return QDateTime::fromMSecsSinceEpoch(at.time_since_epoch().count(), Qt::UTC);
}

QString dayString(const QDateTime& date, WrenfalLanguage language, const QTimeZone& zone) {
    return format(formatters().day[slot(language)].get(), date, zone);
}

QString time24String(const QDateTime& date, const QTimeZone& zone) {
    return format(formatters().time24.get(), date, zone);
}

QString yearString(const QDateTime& date, const QTimeZone& zone) {
    std::optional<int> year = yearOf(date, zone);
    return year ? QString::number(*year) : QString();
}

QString originString(const QString& iso, WrenfalLanguage language, const QTimeZone& zone) {
    std::optional<QDateTime> date = parseISO(iso);
    // With "2024-03-05T09:05:00Z", English and UTC this gives "3/5 09:05".
    return date ? dayString(*date, language, zone) + u' ' + time24String(*date, zone) : iso;
}

QString timelineNormalLabel(const QString& iso, WrenfalLanguage language, const QTimeZone& zone) {
    std::optional<QDateTime> date = parseISO(iso);
    return date ? dayString(*date, language, zone) + u'\n' + time24String(*date, zone) : iso;
}

QString timelineCoarseLabel(const QString& iso, WrenfalLanguage language, const QTimeZone& zone) {
    std::optional<QDateTime> date = parseISO(iso);
    return date ? yearString(*date, zone) + u'\n' + dayString(*date, language, zone) : iso;
}

QString fullDateTime(const QString& iso, WrenfalLanguage language, const QTimeZone& zone,
                     const QDateTime& now) {
    std::optional<QDateTime> date = parseISO(iso);
    if (!date) {
        return iso;
    }
    Formatters& all = formatters();
    // Both years are taken in `zone`, not in UTC: 2024-12-31T23:30:00Z already belongs to 2025 at
    // +08:00.
    bool thisYear = yearOf(*date, zone) == yearOf(now, zone);
    icu::DateFormat* formatter =
        thisYear ? all.monthDayTime[slot(language)].get() : all.mediumShort[slot(language)].get();
    return format(formatter, *date, zone);
}

} // namespace wrenfal::WrenfalDateFormatter
