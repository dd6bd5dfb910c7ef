#include "prefs/name_validator.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace wrenfal;

TEST(NameValidator, TrimsAndLimitsToEightyUTF16Units) {
    const QString emoji = u"\U0001F331"_s; // two code units
    struct Case {
        const char* name;
        QString input;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"plain", u"Lin"_s, u"Lin"_s},
        {"two spaces around", u"  Lin Wei  "_s, u"Lin Wei"_s},
        {"line breaks and tabs around", u"\n\t林 \r\n"_s, u"林"_s},
        {"inner white space kept", u" a  \n b "_s, u"a  \n b"_s},
        {"ideographic space around", u"\u3000名字\u3000"_s, u"名字"_s},
        {"empty", QString(), std::nullopt},
        {"only spaces and line breaks", u"   \n \r\n  "_s, std::nullopt},
        {"one unit", u"x"_s, u"x"_s},
        {"80 BMP letters", QString(80, u'名'), QString(80, u'名')},
        {"81 BMP letters", QString(81, u'名'), std::nullopt},
        {"80 letters inside spaces", u"  "_s + QString(80, u'a') + u"  "_s, QString(80, u'a')},
        {"40 emoji", emoji.repeated(40), emoji.repeated(40)},
        {"41 emoji", emoji.repeated(41), std::nullopt},
        {"39 emoji and 2 letters", emoji.repeated(39) + u"ab"_s, emoji.repeated(39) + u"ab"_s},
        {"40 emoji and a letter", emoji.repeated(40) + u"a"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WrenfalNameValidator::normalized(c.input), c.expected) << c.name;
    }
}
