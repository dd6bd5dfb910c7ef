/*
 * Checks that QtTranslation switches Qt's own texts with the display language and back again. It
 * looks up one dialog word before and after each change, starting with no translation installed.
 */
#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QString>
#include <gtest/gtest.h>

namespace wrenfal::testing {
namespace {

using namespace Qt::StringLiterals;

// One of Qt's own words in its save dialog.
QString qtWord() {
    // The word is looked up anew on each call, so the result reflects the translators installed at
    // that moment.
    return QCoreApplication::translate("QFileDialog", "File &name:");
}

TEST(QtTranslation, QtsOwnWordsFollowTheDisplayLanguage) {
    if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + u"/qt_zh_CN.qm"_s))
        GTEST_SKIP() << "Qt's translations are not installed (qt6-translations-l10n)";
    const QString english = qtWord();
    QtTranslation translation;
    translation.follow(WrenfalLanguage::zhCN);
    EXPECT_TRUE(translation.installed());
    EXPECT_NE(qtWord(), english);
    EXPECT_TRUE(qtWord().contains(u"文件"_s)) << qtWord().toStdString();
    translation.follow(WrenfalLanguage::en);
    EXPECT_FALSE(translation.installed());
    // Going back to English removes the translator instead of loading another, so the source text
    // returns.
    EXPECT_EQ(qtWord(), english);
    translation.follow(WrenfalLanguage::zhCN);
    EXPECT_NE(qtWord(), english);
}

} // namespace
} // namespace wrenfal::testing
