/*
 * Pins down the look of the paper theme: exact colours, the content width, the clamp helper and
 * the serif font with its fallbacks. Colours and clamp results are compared value by value from
 * tables. The font tests look at what Qt resolves as well as what was asked for, and the last one
 * lays out mixed text to find which family draws each character, so it depends on the fonts
 * installed on the machine.
 */
#include "paper/paper_theme.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <map>

using namespace Qt::StringLiterals;
namespace theme = wrenfal::PaperTheme;

namespace {

TEST(PaperTheme, ColoursAreTheExactOpaqueSrgbValues) {
    struct Case {
        const char* name;
        QColor colour;
        QRgb expected;
    };
    const Case cases[] = {
        {"paper", theme::paper, 0xFEFDF9},
        {"paperWindowColor", theme::paperWindowColor, 0xFEFDF9},
        {"ink", theme::ink, 0x171612},
        {"orbInk", theme::orbInk, 0x161511},
        {"circleBg", theme::circleBg, 0x181713},
        {"dotNormal", theme::dotNormal, 0x23221F},
        {"dotActiveText", theme::dotActiveText, 0x111111},
        {"introBody", theme::introBody, 0x514E46},
        {"noticeText", theme::noticeText, 0x5D5B55},
        {"settingsMuted", theme::settingsMuted, 0x625F56},
        {"stateText", theme::stateText, 0x66635E},
        {"muted", theme::muted, 0x68655D},
        {"advanceText", theme::advanceText, 0x716E66},
        {"unrelatedText", theme::unrelatedText, 0x827E75},
        {"subtleStroke", theme::subtleStroke, 0x928F87},
        {"timelineLine", theme::timelineLine, 0xB6B3A9},
        {"settingsRule", theme::settingsRule, 0xDEDBD3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.colour, QColor::fromRgb(c.expected)) << "an opaque colour in sRGB components";
        EXPECT_EQ(c.colour.alpha(), 255);
        // rgb() carries 0xFF in its top byte while the table's values leave that byte zero, so it
        // is masked off: 0xFFFEFDF9 becomes 0xFEFDF9.
        EXPECT_EQ(c.colour.rgb() & 0xFFFFFF, c.expected);
    }
}

TEST(PaperTheme, ContentWidthAndClamp) {
    EXPECT_EQ(theme::maxContentWidth, 580);
    struct Case {
        qreal value, min, max, expected;
    };
    const Case cases[] = {
        {5, 0, 10, 5},
        {-1, 0, 10, 0},
        {11, 0, 10, 10},
        {0, 0, 10, 0},
        {10, 0, 10, 10},
        // An empty range yields its lower end, as max(min(v, max), min) does.
        {5, 8, 2, 8},
    };
    // For the empty range, min(5, 2) gives 2 and max(2, 8) gives 8; applying the lower end first
    // would end at 2.
    for (const Case& c : cases) {
        EXPECT_EQ(theme::clamp(c.value, c.min, c.max), c.expected)
            << c.value << " in [" << c.min << ", " << c.max << "]";
    }
}

TEST(PaperTheme, FontIsTheSerifListAtTheSizeInDeviceIndependentPixels) {
    const QFont font = theme::ctFont(15);
    EXPECT_EQ(font.families(),
              (QStringList{u"Georgia"_s, u"Noto Serif"_s, u"Noto Serif CJK SC"_s, u"Source Han Serif SC"_s}));
    // A size given in points would fail here: 15 points at 96 dots per inch come to 20 pixels.
    EXPECT_EQ(QFontInfo(font).pixelSize(), 15);
    EXPECT_EQ(QFontInfo(theme::ctFont(26)).pixelSize(), 26);
    EXPECT_EQ(theme::serif(15), font);
    // The first call registered the font file (when there is one); later calls give the same face.
    EXPECT_EQ(QFontInfo(theme::ctFont(15)).family(), QFontInfo(font).family());
}

// Which installed family draws each character of `text`.
std::map<QChar, QString> familiesByCharacter(const QString& text, const QFont& font) {
    // Lines can be created only between beginLayout() and endLayout(), and glyph runs are asked
    // for once the layout is done.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::map<QChar, QString> result;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace()) {
            continue;
        }
        const QList<QGlyphRun> runs = layout.glyphRuns(i, 1);
        // A character with no run or with several is left out, and at() in the caller then throws,
        // which fails the test; a repeated character keeps its last family.
        if (runs.size() == 1) {
            result[text.at(i)] = runs.front().rawFont().familyName();
        }
    }
    return result;
}

TEST(PaperTheme, MixedTextSetsLatinInTheSerifAndChineseInTheSimplifiedCjkFace) {
    const auto families = familiesByCharacter(u"Wren 树 talk 交谈中"_s, theme::ctFont(17));
    // Georgia is not packaged for this system; Noto Serif stands in for it.
    const QString latin = families.at(u'W');
    EXPECT_TRUE(latin == u"Georgia"_s || latin == u"Noto Serif"_s) << latin.toStdString();
    EXPECT_EQ(families.at(u'k'), latin);
    EXPECT_EQ(families.at(u'树'), u"Noto Serif CJK SC"_s);
    EXPECT_EQ(families.at(u'谈'), u"Noto Serif CJK SC"_s);
}

} // namespace
