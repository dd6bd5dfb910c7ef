// Runs from a folder that holds a PaperSerif.otf beside the executable (a copy of a packaged face).

#include "paper/paper_theme.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(PaperThemeFontFile, IsRegisteredOnceOnTheFirstFontAndDoesNotChangeTheFace) {
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(0).isEmpty());
    const QFont first = wrenfal::PaperTheme::ctFont(15);
    EXPECT_EQ(QFontDatabase::applicationFontFamilies(0), QStringList{u"Noto Serif Display"_s});
    const QFont second = wrenfal::PaperTheme::ctFont(15);
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(1).isEmpty()) << "registered twice";
    EXPECT_EQ(first, second);
    EXPECT_EQ(QFontInfo(first).family(), QFontInfo(second).family());
}

} // namespace
