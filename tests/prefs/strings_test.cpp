#include "prefs/strings.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace wrenfal;

namespace {

// One "key<TAB>English" line per entry, in the table's order.
std::vector<WrenfalStrings::Entry> expectedTable() {
    QFile file(QString::fromUtf8(WRENFAL_PREFS_TEST_DATA "/string_table.tsv"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    std::vector<WrenfalStrings::Entry> entries;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        QList<QByteArray> fields = line.split('\t');
        EXPECT_EQ(fields.size(), 2) << line.toStdString();
        entries.push_back({QString::fromUtf8(fields.value(0)), QString::fromUtf8(fields.value(1))});
    }
    return entries;
}

} // namespace

TEST(WrenfalStrings, TableMatchesTheExpectedEntriesInOrder) {
    std::vector<WrenfalStrings::Entry> expected = expectedTable();
    ASSERT_EQ(expected.size(), 85u);
    const std::vector<WrenfalStrings::Entry>& table = WrenfalStrings::english();
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(table[i].key, expected[i].key) << "entry " << i + 1;
        EXPECT_EQ(table[i].english, expected[i].english) << "entry " << i + 1;
        EXPECT_EQ(WrenfalStrings::t(expected[i].key, WrenfalLanguage::en), expected[i].english);
        EXPECT_EQ(WrenfalStrings::t(expected[i].key, WrenfalLanguage::zhCN), expected[i].key);
    }
}

TEST(WrenfalStrings, PunctuationIsTypographic) {
    EXPECT_EQ(WrenfalStrings::t(u"从哪里聊起？"_s, WrenfalLanguage::en), u"Where shall we begin?"_s);
    EXPECT_EQ(WrenfalStrings::t(u"服务还没有准备好"_s, WrenfalLanguage::en),
              u"Wrenfal isn\u2019t ready yet."_s);
    EXPECT_EQ(WrenfalStrings::t(u"从树上或时间轴打开一篇，点\u300c接着聊\u300d，我们就从那儿继续。"_s,
                                WrenfalLanguage::en),
              u"Open an insight on your tree or timeline and tap \u201cContinue\u201d to pick up there."_s);
}

TEST(WrenfalStrings, LookupIsAnExactMatchOfTheWholeKey) {
    struct Case {
        QString key;
        QString zhCN;
        QString en;
    };
    const Case cases[] = {
        {u"设置"_s, u"设置"_s, u"Settings"_s},         {u"设置 "_s, u"设置 "_s, u"设置 "_s},
        {u" 设置"_s, u" 设置"_s, u" 设置"_s},          {u"Settings"_s, u"Settings"_s, u"Settings"_s},
        {u"不在表里"_s, u"不在表里"_s, u"不在表里"_s}, {QString(), QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WrenfalStrings::t(c.key, WrenfalLanguage::zhCN), c.zhCN) << c.key.toStdString();
        EXPECT_EQ(WrenfalStrings::t(c.key, WrenfalLanguage::en), c.en) << c.key.toStdString();
    }
}

TEST(WrenfalStrings, IntroScenesAreTheFourSceneEntriesOfTheTable) {
    const std::vector<WrenfalStrings::IntroScene>& scenes = WrenfalStrings::introScenes();
    const std::vector<WrenfalStrings::Entry>& table = WrenfalStrings::english();
    ASSERT_EQ(scenes.size(), 4u);
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const WrenfalStrings::IntroScene& scene = scenes[i];
        EXPECT_EQ(scene.id, static_cast<int>(i));
        ASSERT_EQ(scene.paragraphs.size(), 2);
        // Entries 5 to 16 are the scenes' texts, heading first.
        EXPECT_EQ(scene.heading, table[4 + 3 * i].key);
        EXPECT_EQ(scene.paragraphs[0], table[5 + 3 * i].key);
        EXPECT_EQ(scene.paragraphs[1], table[6 + 3 * i].key);
        for (const QString& text : QStringList{scene.heading} + scene.paragraphs) {
            EXPECT_NE(WrenfalStrings::t(text, WrenfalLanguage::en), text) << text.toStdString();
        }
    }
}

TEST(WrenfalLanguage, RawValuesAndNames) {
    EXPECT_EQ(allWrenfalLanguages[0], WrenfalLanguage::zhCN);
    EXPECT_EQ(allWrenfalLanguages[1], WrenfalLanguage::en);
    EXPECT_EQ(rawValue(WrenfalLanguage::zhCN), u"zh-CN"_s);
    EXPECT_EQ(rawValue(WrenfalLanguage::en), u"en"_s);
    EXPECT_EQ(displayName(WrenfalLanguage::zhCN), u"简体中文"_s);
    EXPECT_EQ(displayName(WrenfalLanguage::en), u"English"_s);

    EXPECT_EQ(languageFromRawValue(u"zh-CN"), WrenfalLanguage::zhCN);
    EXPECT_EQ(languageFromRawValue(u"en"), WrenfalLanguage::en);
    for (QStringView other : {u"zh", u"EN", u"zh_CN", u"zh-cn", u"en ", u""}) {
        EXPECT_EQ(languageFromRawValue(other), std::nullopt) << other.toString().toStdString();
    }
}
