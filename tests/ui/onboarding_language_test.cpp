/*
 * Checks the page where a new user picks a language: first the pure size and timing functions,
 * then the widget itself. The widget tests build a started store with a page over it and move time
 * by advancing a manual clock, so the greeting's place in its cycle is exact. Input goes in as
 * simulated mouse and key events, and the result is read back from the page, the store and the
 * saved preferences. Tests that loop over cases drop the page before the store, and those that
 * choose a language also remove the saved one before the next round.
 */
#include "manual_frame_clock.h"
#include "onboarding_render.h"
#include "paper/reduce_motion.h"
#include "prefs/strings.h"
#include "store_fixture.h"
#include "ui/onboarding/choose_language_view.h"
#include "ui/onboarding/onboarding_metrics.h"
#include "ui/onboarding/onboarding_screens.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace wrenfal::testing {
namespace {

// Both sizes are clamped. The spacing rows fit 4 percent of the window's height between 18 and 36:
// 780 gives 31.2, while 300 would give 12 and is raised to 18, and 1000 would give 40 and is cut
// to 36. The greeting stays between 22 and 36, and only the 400x600 row lands between those
// limits.
TEST(ChooseLanguageMetrics, FollowTheWindowWithinTheirLimits) {
    struct Case {
        QSizeF window;
        qreal greeting;
        qreal hintSpacing;
    };
    const Case cases[] = {
        {{1000, 800}, 36, 32}, {{540, 780}, 36, 31.2}, {{400, 600}, 30, 24},
        {{200, 300}, 22, 18},  {{1200, 1000}, 36, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.window.width() << "x" << c.window.height());
        const Onboarding::ChooseLanguageMetrics metrics = Onboarding::chooseLanguageMetrics(c.window);
        EXPECT_DOUBLE_EQ(metrics.greetingSize, c.greeting);
        EXPECT_DOUBLE_EQ(metrics.hintSpacing, c.hintSpacing);
    }
}

// Each language has a four-second turn with 0.72 s of fade at either end, eased by 3t² - 2t³. At
// 8.5 s English is 0.5 s into its second turn, so t is 0.694 and the opacity 0.777. At 7.99 s the
// fade out has 0.01 s left, which gives about 0.0006.
TEST(ChooseLanguageTiming, EnglishFirstThenSwitchingEveryFourSecondsWithASmoothstepFade) {
    struct Case {
        double seconds;
        WrenfalLanguage shown;
        qreal opacity;
    };
    const Case cases[] = {
        {-1, WrenfalLanguage::en, 0}, // before the start counts as the start
        {0, WrenfalLanguage::en, 0},
        {0.36, WrenfalLanguage::en, 0.5}, // halfway through the fade in
        {0.72, WrenfalLanguage::en, 1},
        {2, WrenfalLanguage::en, 1},
        {3.28, WrenfalLanguage::en, 1},
        {3.64, WrenfalLanguage::en, 0.5}, // halfway through the fade out
        {4, WrenfalLanguage::zhCN, 0},
        {5, WrenfalLanguage::zhCN, 1},
        {7.99, WrenfalLanguage::zhCN, 0.0006},
        {8.5, WrenfalLanguage::en, 0.777},
        {9, WrenfalLanguage::en, 1},
        {13, WrenfalLanguage::zhCN, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Onboarding::shownLanguage(c.seconds), c.shown);
        EXPECT_NEAR(Onboarding::greetingOpacity(c.seconds, false), c.opacity, 1e-3);
        // With the second argument true the opacity is 1 at every time in the table, even at 0 and
        // 4 s, where the fading greeting is invisible.
        EXPECT_EQ(Onboarding::greetingOpacity(c.seconds, true), 1.0);
    }
}

// The clock and the motion setting belong to the fixture, so they outlive a page held in a test's
// local variable.
class ChooseLanguageViewTest : public StoreTest {
protected:
    // A store at the language page and the page over it.
    std::unique_ptr<ChooseLanguageView> makePage(QSize size = {540, 780}) {
        // The store opens on the language page only while no language is saved, which the next
        // check confirms; a test that has already chosen one must remove the setting before
        // calling this again.
        WrenfalStore& store = startedStore();
        EXPECT_EQ(store.screen(), WrenfalScreen::chooseLanguage());
        std::unique_ptr<ChooseLanguageView> page(
            makeChooseLanguageView(store, clock, reduceMotion, nullptr, nullptr));
        page->resize(size);
        page->show();
        return page;
    }

    ManualFrameClock clock;
    ReduceMotion reduceMotion;
};

// Where the touch lands makes no difference, only when it lands. A page counts time from its own
// start although the clock is shared: by the last row the clock has been advanced 1 + 1 + 5 + 5 +
// 9 = 21 s, which would be a Chinese turn, yet the page is 9 s old and shows English.
TEST_F(ChooseLanguageViewTest, ATouchAnywhereChoosesTheLanguageShowingAndSavesIt_WithManualClock) {
    struct Case {
        double atMs;
        QPoint where;
        WrenfalLanguage chosen;
    };
    const Case cases[] = {
        {1000, {270, 390}, WrenfalLanguage::en},   // the greeting itself
        {1000, {2, 2}, WrenfalLanguage::en},       // a corner of the window
        {5000, {530, 770}, WrenfalLanguage::zhCN}, // the opposite corner
        {5000, {270, 100}, WrenfalLanguage::zhCN}, {9000, {100, 700}, WrenfalLanguage::en},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.atMs << " ms at " << c.where.x() << "," << c.where.y());
        // The round before saved its choice, and with a saved language the store would not open on
        // this page.
        settings_->remove(u"wrenfal.language"_s);
        auto page = makePage();
        clock.advance(c.atMs);
        EXPECT_EQ(page->shownLanguage(), c.chosen);
        QTest::mouseClick(page.get(), Qt::LeftButton, {}, c.where);
        EXPECT_EQ(store().language(), c.chosen);
        EXPECT_EQ(preferences_->savedLanguage(), c.chosen);
        EXPECT_EQ(store().screen(), WrenfalScreen::askName());
        // The page was made over the store, so it has to go first.
        page.reset();
        store_.reset();
    }
}

// The language is fixed at the press, not at the release. Otherwise a user who presses just before
// the switch would get the language that replaced the one they aimed at.
TEST_F(ChooseLanguageViewTest, APressHeldAcrossTheSwitchKeepsTheLanguageShownWhenItBegan_WithManualClock) {
    auto page = makePage();
    clock.advance(3900); // English, fading out
    // With 0.1 s of the fade left, t is 0.139 and the opacity about 0.05, so the full opacity
    // after the press can only come from the press.
    EXPECT_LT(page->columnOpacity(), 0.1);
    QTest::mousePress(page.get(), Qt::LeftButton, {}, {270, 400});
    EXPECT_EQ(page->pressedLanguage(), WrenfalLanguage::en);
    EXPECT_EQ(page->columnOpacity(), 1.0) << "a held press shows the greeting fully";

    clock.advance(600); // 4.5 s: Chinese is showing now
    QTest::mouseMove(page.get(), {300, 420});
    EXPECT_EQ(page->pressedLanguage(), WrenfalLanguage::en) << "moving keeps the first language";
    EXPECT_EQ(page->columnOpacity(), 1.0);
    EXPECT_EQ(store().screen(), WrenfalScreen::chooseLanguage());

    QTest::mouseRelease(page.get(), Qt::LeftButton, {}, {300, 420});
    EXPECT_EQ(store().language(), WrenfalLanguage::en);
    EXPECT_EQ(preferences_->savedLanguage(), WrenfalLanguage::en);
    EXPECT_EQ(store().screen(), WrenfalScreen::askName());
    EXPECT_EQ(page->pressedLanguage(), std::nullopt);
}

// Return and Space pick the focused choice, whatever the greeting shows by then; Tab moves on and holds
// the greeting in the focused language.
TEST_F(ChooseLanguageViewTest, ReturnOrSpacePicksTheFocusedChoice_WithManualClock) {
    // The key goes to the focused choice, so with no tabs the expected language differs from the
    // one showing at 4.5 s. Two tabs come round to English again, which shows that the focus wraps
    // between the two choices.
    struct Case {
        Qt::Key key;
        int tabs;
        WrenfalLanguage expected;
    };
    for (const Case& c :
         {Case{Qt::Key_Return, 0, WrenfalLanguage::en}, Case{Qt::Key_Space, 0, WrenfalLanguage::en},
          Case{Qt::Key_Return, 1, WrenfalLanguage::zhCN}, Case{Qt::Key_Space, 2, WrenfalLanguage::en}}) {
        SCOPED_TRACE(::testing::Message() << c.key << " after " << c.tabs << " tabs");
        settings_->remove(u"wrenfal.language"_s);
        auto page = makePage();
        // Qt gives a widget the keyboard focus only in the active window, so without this
        // focusWidget() would not be the page's choice.
        QApplication::setActiveWindow(page.get());
        EXPECT_EQ(QApplication::focusWidget(), page->choice(WrenfalLanguage::en));
        clock.advance(4500); // Chinese is showing now
        for (int tab = 0; tab < c.tabs; ++tab) {
            // The focus moves with each Tab, so the receiver is looked up again for every key.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QWidget* focused = QApplication::focusWidget();
        ASSERT_EQ(focused, page->choice(c.expected));
        EXPECT_EQ(focused->accessibleName(), WrenfalStrings::t(u"Wrenfal 欢迎你"_s, c.expected));
        // Without a Tab nothing holds the greeting, and at 4.5 s it shows Chinese while the focus
        // is on English.
        if (c.tabs > 0) {
            EXPECT_EQ(page->shownLanguage(), c.expected) << "Tab holds the greeting in the focused language";
        }
        QTest::keyClick(focused, c.key);
        EXPECT_EQ(store().language(), c.expected);
        EXPECT_EQ(store().screen(), WrenfalScreen::askName());
        page.reset();
        store_.reset();
    }
}

TEST_F(ChooseLanguageViewTest, ReduceMotionKeepsTheGreetingOpaqueButStillAlternates_WithManualClock) {
    reduceMotion.setOn(true);
    auto page = makePage();
    // At 50 ms a normal fade in would have reached only about 0.01. The next two steps bring the
    // page to 3.95 s, deep in the fade out, and to 4.05 s, just past the switch.
    clock.advance(50);
    EXPECT_EQ(page->columnOpacity(), 1.0);
    EXPECT_EQ(page->shownLanguage(), WrenfalLanguage::en);
    clock.advance(3900);
    EXPECT_EQ(page->columnOpacity(), 1.0);
    clock.advance(100);
    EXPECT_EQ(page->shownLanguage(), WrenfalLanguage::zhCN);
    EXPECT_EQ(page->columnOpacity(), 1.0);
}

// A hidden page must withdraw its request for frames, and a destroyed one must leave the clock
// with nothing to run for.
TEST_F(ChooseLanguageViewTest, AsksForFramesOnlyWhileOnScreen_WithManualClock) {
    auto page = makePage();
    EXPECT_TRUE(clock.isRequested(page.get()));
    page->hide();
    EXPECT_FALSE(clock.isRequested(page.get()));
    page->show();
    EXPECT_TRUE(clock.isRequested(page.get()));
    page.reset();
    EXPECT_FALSE(clock.isRunning());
}

TEST_F(ChooseLanguageViewTest, RendersTheGreetingCentredInBothLanguages_WithManualClock) {
    struct Case {
        QSize size;
        double atMs;
        const char* name;
    };
    // Both moments lie 2 s into a language's turn, where the greeting is fully opaque, so the ink
    // measured below is not thinned by a fade.
    const Case cases[] = {
        {{540, 780}, 2000, "onboarding_language_540x780_en"},
        {{540, 780}, 6000, "onboarding_language_540x780_zh"},
        {{1000, 800}, 2000, "onboarding_language_1000x800_en"},
        {{1000, 800}, 6000, "onboarding_language_1000x800_zh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = makePage(c.size);
        clock.advance(c.atMs);
        const QImage image = renderOnPaper(*page);
        keepRender(image, QString::fromLatin1(c.name));
        const QRect ink = inkBounds(image);
        // inkBounds() returns a null rectangle for a blank page, and the position checks below
        // would mean nothing on it.
        ASSERT_FALSE(ink.isNull());
        EXPECT_NEAR(ink.center().x(), c.size.width() / 2.0, 3);
        EXPECT_NEAR(ink.center().y(), c.size.height() / 2.0, 12);
        // Greeting, spacing and hint: about 36 + 32 + 15 points of lines, no more than a column's worth.
        EXPECT_GT(ink.height(), 36 + 30);
        EXPECT_LT(ink.height(), 140);
        EXPECT_GE(ink.left(), 24);
        page.reset();
        store_.reset();
    }
}

} // namespace
} // namespace wrenfal::testing
