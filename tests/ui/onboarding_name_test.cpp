/*
 * Checks the page that asks for the user's name, from typing to the saved profile. Most tests put
 * a page over a real store whose language is already chosen, type into the field, submit by key or
 * mouse, and spin the event loop until the answer has come back. Failure is provoked by putting a
 * directory where the profile file belongs. One test replaces the store with a coroutine it holds
 * open, so that the state between sending and answering can be examined at leisure.
 */
#include "onboarding_render.h"
#include "paper/paper_text_button.h"
#include "store_fixture.h"
#include "ui/onboarding/ask_name_view.h"
#include "ui/onboarding/onboarding_metrics.h"
#include "ui/onboarding/onboarding_screens.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace wrenfal::testing {
namespace {

// The limit takes over at 300 / 0.78, a window about 385 wide: 540 would give 421.2 and is cut to
// 300, while 320 gives 249.6.
TEST(AskNameMetrics, ColumnIsAtMost300AndOtherwise78PercentOfTheWindow) {
    EXPECT_DOUBLE_EQ(Onboarding::nameColumnWidth(1000), 300);
    EXPECT_DOUBLE_EQ(Onboarding::nameColumnWidth(540), 300);
    EXPECT_DOUBLE_EQ(Onboarding::nameColumnWidth(320), 249.6);
}

class AskNameViewTest : public StoreTest {
protected:
    // A store at the name page (English was chosen before) and the page over it.
    std::unique_ptr<AskNameView> makePage(QSize size = {540, 780}) {
        // The language has to be saved before the store starts, since the store picks its first
        // screen then and would otherwise stop at the language page.
        preferences_->saveLanguage(WrenfalLanguage::en);
        WrenfalStore& store = startedStore();
        EXPECT_EQ(store.screen(), WrenfalScreen::askName());
        std::unique_ptr<AskNameView> page(makeAskNameView(store, nullptr, nullptr));
        page->resize(size);
        page->show();
        return page;
    }
};

// Builds the page by hand because makePage() shows it before returning, and the timer has to start
// just before the page appears.
TEST_F(AskNameViewTest, TheFieldTakesTheFocusEightyMillisecondsAfterThePageAppears) {
    preferences_->saveLanguage(WrenfalLanguage::en);
    startedStore();
    std::unique_ptr<AskNameView> page(makeAskNameView(store(), nullptr, nullptr));
    page->resize(540, 780);
    QElapsedTimer shown;
    shown.start();
    page->show();
    // hasFocus() is true only in the active window, so the wait could time out without this.
    page->activateWindow();
    ASSERT_TRUE(spinUntil([&] { return page->field()->hasFocus(); }, std::chrono::seconds(2)));
    // The lower bound shows that the focus is delayed and not taken at once; 79 instead of 80
    // leaves a millisecond for rounding.
    EXPECT_GE(shown.elapsed(), 79);
}

// The rows share one page, so the hint must go dark as well as light up: each row clears the field
// before typing. The 81-character row also shows that the field does not cut long input, since
// nameText() returns all of it and only canSubmit() refuses it.
TEST_F(AskNameViewTest, OnlyAValidNameLightsTheHint) {
    struct Case {
        const char* why;
        QString typed;
        bool valid;
    };
    const Case cases[] = {
        {"nothing", u""_s, false},
        {"only spaces", u"    "_s, false},
        {"81 characters", QString(81, u'a'), false},
        {"80 characters", QString(80, u'a'), true},
        {"a name", u"Ada"_s, true},
        {"a name with spaces around it", u"  Ada "_s, true},
    };
    auto page = makePage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        page->field()->clear();
        QTest::keyClicks(page->field(), c.typed);
        EXPECT_EQ(page->nameText(), c.typed);
        EXPECT_EQ(page->canSubmit(), c.valid);
        EXPECT_EQ(page->hintButton()->isEnabled(), c.valid);
        EXPECT_DOUBLE_EQ(page->hintButton()->drawnOpacity(), c.valid ? 1.0 : 0.35);
    }
}

// Return, the hint and the background share one rule: with only spaces typed, none of them may
// reach the store. A missing notice alone would not prove that, so the store's notice key and the
// library's name are checked too.
TEST_F(AskNameViewTest, AnInvalidNameIsNotSubmittedByReturnHintOrBackground) {
    auto page = makePage();
    QTest::keyClicks(page->field(), u"   "_s);
    QTest::keyClick(page->field(), Qt::Key_Return);
    QTest::mouseClick(page->hintButton(), Qt::LeftButton);
    QTest::mouseClick(page.get(), Qt::LeftButton, {}, {10, 10});
    // The checks below expect nothing to have happened, so pending work gets its chance to run
    // first.
    settle();
    EXPECT_EQ(store().screen(), WrenfalScreen::askName());
    EXPECT_EQ(store().noticeKey(), std::nullopt) << "the store was never asked";
    EXPECT_FALSE(page->noticeLabel()->isVisible());
    EXPECT_EQ(library().name(), std::nullopt);
}

TEST_F(AskNameViewTest, AValidNameIsSubmittedByReturnHintOrBackgroundAndOpensTheIntro) {
    enum class Way { returnKey, hint, background };
    for (const Way way : {Way::returnKey, Way::hint, Way::background}) {
        SCOPED_TRACE(static_cast<int>(way));
        // Each round saves a name, and the next one needs a library without it to start at the
        // name page again.
        forgetLibrary();
        auto page = makePage();
        QTest::keyClicks(page->field(), u"  Ada "_s);
        switch (way) {
        case Way::returnKey:
            QTest::keyClick(page->field(), Qt::Key_Return);
            break;
        case Way::hint:
            QTest::mouseClick(page->hintButton(), Qt::LeftButton);
            break;
        case Way::background:
            QTest::mouseClick(page.get(), Qt::LeftButton, {}, {30, 700});
            break;
        }
        // Saving is asynchronous: the screen changes only after the answer comes back through the
        // event loop. The name arrives trimmed, "  Ada " as "Ada".
        ASSERT_TRUE(spinUntil([&] { return store().screen() == WrenfalScreen::intro(0); }));
        EXPECT_EQ(library().name(), "Ada");
        EXPECT_TRUE(page->isSubmitting()) << "the page is going away: it stays as it was sent";
        page.reset();
        store_.reset();
    }
}

TEST_F(AskNameViewTest, AFailedSaveShowsTheNoticeAndTheNextTryWorks) {
    auto page = makePage();
    // A directory with the profile's name makes writing that file fail. It is created after the
    // store has started, so only the save meets it.
    std::filesystem::create_directories(folder() / "profile.json");
    QTest::keyClicks(page->field(), u"Ada"_s);
    QTest::mouseClick(page->hintButton(), Qt::LeftButton);
    // Submitting is set as soon as the name is sent, so this waits for the answer and does not
    // pass at once.
    ASSERT_TRUE(spinUntil([&] { return !page->isSubmitting(); }));
    EXPECT_EQ(store().screen(), WrenfalScreen::askName());
    EXPECT_TRUE(page->field()->isEnabled());
    EXPECT_TRUE(page->hintButton()->isEnabled());
    EXPECT_TRUE(page->noticeLabel()->isVisible());
    EXPECT_EQ(page->noticeLabel()->text(), u"Could not save your name"_s);
    EXPECT_GT(page->noticeLabel()->y(), page->hintButton()->geometry().bottom());

    std::filesystem::remove_all(folder() / "profile.json");
    // Nothing is typed again: the retry works because the field kept its text through the failure.
    QTest::keyClick(page->field(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return store().screen() == WrenfalScreen::intro(0); }));
    EXPECT_EQ(library().name(), "Ada");
    EXPECT_FALSE(page->noticeLabel()->isVisible()) << "the store cleared its notice";
}

// Makes the view directly, with a submit function that suspends until the gate opens, so the
// waiting state lasts as long as the test needs. No store takes part.
TEST_F(AskNameViewTest, WhileTheAnswerIsOutstandingThePageIsDisabled_WithHeldAnswer) {
    // The gate and the two records are captured by reference, so they are declared before the page
    // and outlive it.
    Gate gate;
    int submissions = 0;
    QString submitted;
    AskNameView page(WrenfalLanguage::zhCN, std::nullopt, [&](QString name) -> QCoro::Task<bool> {
        ++submissions;
        submitted = name;
        co_await gate.wait();
        // Answers that the name was not saved, which is what must bring the page back to an
        // editable state.
        co_return false;
    });
    page.resize(540, 780);
    page.show();
    QTest::keyClicks(page.field(), u" Ada"_s);
    QTest::keyClick(page.field(), Qt::Key_Return);
    EXPECT_EQ(submissions, 1);
    EXPECT_EQ(submitted, u" Ada"_s) << "the text goes as typed; the store normalises";
    EXPECT_TRUE(page.isSubmitting());
    EXPECT_FALSE(page.field()->isEnabled());
    EXPECT_FALSE(page.hintButton()->isEnabled());
    EXPECT_DOUBLE_EQ(page.hintButton()->drawnOpacity(), 0.35);
    // Both ways of submitting are tried again while the first answer is outstanding; the count
    // must stay at 1, or one name could be sent twice.
    QTest::keyClick(page.field(), Qt::Key_Return);
    QTest::mouseClick(&page, Qt::LeftButton, {}, {10, 10});
    EXPECT_EQ(submissions, 1);

    // Resumes the waiting coroutine. The checks follow without spinning the event loop, so the
    // page has to recover within this call.
    gate.releaseAll();
    EXPECT_FALSE(page.isSubmitting());
    EXPECT_TRUE(page.field()->isEnabled());
    EXPECT_TRUE(page.hintButton()->isEnabled());
    EXPECT_EQ(page.field()->text(), u" Ada"_s);
}

TEST_F(AskNameViewTest, RendersTheColumnCentredAndFollowsTheLanguage) {
    struct Case {
        QSize size;
        const char* name;
    };
    const Case cases[] = {
        {{540, 780}, "onboarding_name_540x780"},
        {{1000, 800}, "onboarding_name_1000x800"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = makePage(c.size);
        // The save is made to fail so that the notice is on the page and can be measured with the
        // field and the hint.
        std::filesystem::create_directories(folder() / "profile.json");
        QTest::keyClicks(page->field(), u"Ada Lovelace"_s);
        QTest::keyClick(page->field(), Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return page->noticeLabel()->isVisible(); }));

        // The column is 300 wide in both windows, so it starts at 120 in the 540 window and at 350
        // in the 1000 one.
        const int left = (c.size.width() - 300) / 2;
        for (QWidget* part : {static_cast<QWidget*>(page->field()), static_cast<QWidget*>(page->hintButton()),
                              static_cast<QWidget*>(page->noticeLabel())}) {
            EXPECT_EQ(part->x(), left);
            EXPECT_EQ(part->width(), 300);
        }
        EXPECT_GE(page->hintButton()->height(), 44);
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1. A field at y
        // 100 and 44 high has its bottom at 143, and a hint at 160 leaves a gap of 160 - 143 - 1 =
        // 16.
        EXPECT_EQ(page->hintButton()->y() - page->field()->geometry().bottom() - 1, 16);
        const QImage image = renderOnPaper(*page);
        keepRender(image, QString::fromLatin1(c.name));
        // A threshold of 20, half the default, also counts fainter pixels as ink, so pale parts
        // cannot stick out of the column unnoticed.
        const QRect ink = inkBounds(image, {}, 20);
        EXPECT_GE(ink.left(), left);
        EXPECT_LE(ink.right(), left + 300);
        // The hairline under the field, in the subtle stroke colour, across the column.
        const int line = page->field()->geometry().bottom();
        EXPECT_LE(colourDistance(image.pixel(left + 150, line), PaperTheme::subtleStroke.rgb()), 2);
        // The column covers left to left + 299, so this is its last pixel: the line must reach the
        // very edge.
        EXPECT_LE(colourDistance(image.pixel(left + 299, line), PaperTheme::subtleStroke.rgb()), 2);

        // The page has to follow the store's language within this call, with the notice already
        // showing, as nothing spins the event loop before the texts are read.
        store().setLanguage(WrenfalLanguage::zhCN);
        EXPECT_EQ(page->noticeLabel()->text(), u"无法保存称呼"_s);
        EXPECT_EQ(page->hintButton()->text(), u"轻触屏幕任意位置继续"_s);
        keepRender(renderOnPaper(*page), QString::fromLatin1(c.name) + u"_zh"_s);
        std::filesystem::remove_all(folder() / "profile.json");
        page.reset();
        store_.reset();
        settings_->remove(u"wrenfal.language"_s);
    }
}

} // namespace
} // namespace wrenfal::testing
