#include "prefs/date_formatter.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace wrenfal;
namespace dates = wrenfal::WrenfalDateFormatter;

namespace {

const QTimeZone shanghai("Asia/Shanghai");   // +08:00, no daylight saving
const QTimeZone newYork("America/New_York"); // -05:00, -04:00 in summer

QDateTime utc(const char* iso) {
    QDateTime at = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    EXPECT_TRUE(at.isValid()) << iso;
    return at;
}

} // namespace

TEST(ParseISO, ReadsInternetDateTimesWithAndWithoutFraction) {
    struct Case {
        QString text;
        qint64 msecsSinceEpoch;
    };
    const Case cases[] = {
        {u"2024-03-05T09:05:00Z"_s, 1709629500000},
        {u"2024-03-05T09:05:00.123Z"_s, 1709629500123},
        {u"2024-03-05T09:05:00.5Z"_s, 1709629500500},
        {u"2024-03-05T09:05:00.123456789Z"_s, 1709629500123},
        {u"2024-03-05T17:05:00+08:00"_s, 1709629500000},
        {u"2024-03-05T03:35:00.250-05:30"_s, 1709629500250},
        {u"2024-03-05T09:05:00-00:00"_s, 1709629500000},
        {u"2024-02-29T00:00:00Z"_s, 1709164800000},
        {u"2000-02-29T23:59:59.999Z"_s, 951868799999},
        {u"1970-01-01T00:00:00Z"_s, 0},
        {u"1969-12-31T23:59:59Z"_s, -1000},
    };
    for (const Case& c : cases) {
        std::optional<QDateTime> at = dates::parseISO(c.text);
        ASSERT_TRUE(at.has_value()) << c.text.toStdString();
        EXPECT_EQ(at->toMSecsSinceEpoch(), c.msecsSinceEpoch) << c.text.toStdString();
    }
}

TEST(ParseISO, RejectsEverythingElse) {
    const QString rejected[] = {
        u""_s,
        u"2024-03-05"_s,                               // a date alone
        u"2024-03-05T09:05:00"_s,                      // no zone
        u"2024-03-05T09:05:00.123"_s,                  // no zone
        u"2024-03-05 09:05:00Z"_s,                     // a space for T
        u"2024-03-05t09:05:00Z"_s,                     // lower-case t
        u"2024-03-05T09:05:00z"_s,                     // lower-case z
        u"2024-03-05T24:00:00Z"_s,                     // hour 24
        u"2024-03-05T09:60:00Z"_s,                     // minute 60
        u"2024-03-05T23:59:60Z"_s,                     // leap second
        u"2024-03-05T09:05Z"_s,                        // no seconds
        u"2024-03-05T09:05:00.Z"_s,                    // dot without digits
        u"2024-03-05T09:05:00,5Z"_s,                   // comma fraction
        u"2024-03-05T09:05:00+0800"_s,                 // offset without colon
        u"2024-03-05T09:05:00+08"_s,                   // offset without minutes
        u"2024-03-05T09:05:00+24:00"_s,                // offset hour 24
        u"2024-03-05T09:05:00+08:60"_s,                // offset minute 60
        u"2023-02-29T00:00:00Z"_s,                     // not a leap year
        u"2024-04-31T00:00:00Z"_s,                     // April has 30 days
        u"2024-13-01T00:00:00Z"_s,                     // month 13
        u"2024-00-10T00:00:00Z"_s,                     // month 0
        u"2024-03-00T00:00:00Z"_s,                     // day 0
        u"2024-3-5T09:05:00Z"_s,                       // digits missing
        u"20240305T090500Z"_s,                         // basic format
        u"+2024-03-05T09:05:00Z"_s,                    // signed year
        u" 2024-03-05T09:05:00Z"_s,                    // leading space
        u"2024-03-05T09:05:00Z "_s,                    // trailing space
        u"2024-03-05T09:05:00Z\n"_s,                   // trailing line feed
        u"2024-03-05T09:05:00ZZ"_s,                    // extra text
        u"２０２４-03-05T09:05:00Z"_s,                 // full-width digits
        u"\u0662\u0660\u0662\u0664-03-05T09:05:00Z"_s, // Arabic-Indic digits
        u"yesterday"_s,
    };
    for (const QString& text : rejected) {
        EXPECT_EQ(dates::parseISO(text), std::nullopt) << text.toStdString();
    }
}

TEST(DateFormatter, PartsInAPinnedZone) {
    QDateTime morning = utc("2001-03-05T01:05:00.000Z"); // 09:05 in Shanghai
    QDateTime evening = utc("2001-03-05T13:15:00.000Z"); // 21:15 in Shanghai
    for (WrenfalLanguage language : allWrenfalLanguages) {
        EXPECT_EQ(dates::dayString(morning, language, shanghai), u"3/5"_s);
        EXPECT_EQ(dates::dayString(evening, language, shanghai), u"3/5"_s);
    }
    EXPECT_EQ(dates::time24String(morning, shanghai), u"09:05"_s);
    EXPECT_EQ(dates::time24String(evening, shanghai), u"21:15"_s);
    EXPECT_EQ(dates::yearString(morning, shanghai), u"2001"_s);
}

TEST(DateFormatter, ZoneDecidesDayYearAndDaylightSaving) {
    QDateTime newYearsEve = utc("2024-12-31T20:00:00.000Z");
    EXPECT_EQ(dates::dayString(newYearsEve, WrenfalLanguage::en, shanghai), u"1/1"_s);
    EXPECT_EQ(dates::yearString(newYearsEve, shanghai), u"2025"_s);
    EXPECT_EQ(dates::dayString(newYearsEve, WrenfalLanguage::en, newYork), u"12/31"_s);
    EXPECT_EQ(dates::yearString(newYearsEve, newYork), u"2024"_s);

    EXPECT_EQ(dates::time24String(utc("2024-01-15T12:00:00.000Z"), newYork), u"07:00"_s);
    EXPECT_EQ(dates::time24String(utc("2024-07-15T12:00:00.000Z"), newYork), u"08:00"_s);
    EXPECT_EQ(dates::time24String(newYearsEve, QTimeZone(QByteArrayLiteral("UTC"))), u"20:00"_s);
}

TEST(DateFormatter, ComposedLabels) {
    const QString iso = u"2024-12-31T20:00:00.000Z"_s;
    for (WrenfalLanguage language : allWrenfalLanguages) {
        EXPECT_EQ(dates::originString(iso, language, shanghai), u"1/1 04:00"_s);
        EXPECT_EQ(dates::timelineNormalLabel(iso, language, shanghai), u"1/1\n04:00"_s);
        EXPECT_EQ(dates::timelineCoarseLabel(iso, language, shanghai), u"2025\n1/1"_s);
        EXPECT_EQ(dates::timelineCoarseLabel(iso, language, newYork), u"2024\n12/31"_s);
    }
    EXPECT_EQ(dates::originString(u"2024-12-31T20:00:00Z"_s, WrenfalLanguage::en, newYork), u"12/31 15:00"_s);
}

TEST(DateFormatter, ComposedLabelsGiveBackTextThatDoesNotParse) {
    for (const QString& text : {u"2024-12-31"_s, u"not a date"_s, QString()}) {
        for (WrenfalLanguage language : allWrenfalLanguages) {
            EXPECT_EQ(dates::originString(text, language, shanghai), text);
            EXPECT_EQ(dates::timelineNormalLabel(text, language, shanghai), text);
            EXPECT_EQ(dates::timelineCoarseLabel(text, language, shanghai), text);
            EXPECT_EQ(dates::fullDateTime(text, language, shanghai), text);
        }
    }
}

TEST(DateFormatter, FullDateTimeShortWithinTheCurrentYear) {
    struct Case {
        const char* iso;
        const char* now;
        QString zhCN;
        QString en;
    };
    const Case cases[] = {
        // Same year: month, day and the locale's clock; English puts U+202F before AM/PM.
        {"2024-03-05T01:05:00.000Z", "2024-06-01T00:00:00.000Z", u"3月5日 09:05"_s, u"Mar 5, 9:05\u202fAM"_s},
        {"2024-03-05T13:15:00.000Z", "2024-06-01T00:00:00.000Z", u"3月5日 21:15"_s, u"Mar 5, 9:15\u202fPM"_s},
        // Last year: medium date, short time.
        {"2023-03-05T01:05:00.000Z", "2024-06-01T00:00:00.000Z", u"2023年3月5日 09:05"_s,
         u"Mar 5, 2023, 9:05\u202fAM"_s},
        // The year is the one of the pinned zone, for the date and for now alike.
        {"2024-12-31T20:00:00.000Z", "2025-01-01T00:00:00.000Z", u"1月1日 04:00"_s, u"Jan 1, 4:00\u202fAM"_s},
        {"2024-12-31T15:00:00.000Z", "2024-12-31T17:00:00.000Z", u"2024年12月31日 23:00"_s,
         u"Dec 31, 2024, 11:00\u202fPM"_s},
    };
    for (const Case& c : cases) {
        QString iso = QString::fromLatin1(c.iso);
        EXPECT_EQ(dates::fullDateTime(iso, WrenfalLanguage::zhCN, shanghai, utc(c.now)), c.zhCN) << c.iso;
        EXPECT_EQ(dates::fullDateTime(iso, WrenfalLanguage::en, shanghai, utc(c.now)), c.en) << c.iso;
    }
}

TEST(DateFormatter, FullDateTimeAgainstTheRealClock) {
    QDateTime now = QDateTime::currentDateTimeUtc();
    QString thisYear = now.toString(Qt::ISODateWithMs);
    // Medium date carries the year; the short form does not.
    EXPECT_EQ(dates::fullDateTime(u"2001-03-05T01:05:00Z"_s, WrenfalLanguage::en, shanghai),
              u"Mar 5, 2001, 9:05\u202fAM"_s);
    EXPECT_FALSE(dates::fullDateTime(thisYear, WrenfalLanguage::en, QTimeZone(QByteArrayLiteral("UTC")))
                     .contains(QString::number(now.date().year())));
}
