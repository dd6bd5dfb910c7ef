/*
 * Tests the intro scenes that follow the naming step, from pure figures up to rendered pixels. The
 * first two tests call the size and timing functions directly; the rest build a real page over a
 * started store and drive it with clicks, keys and a hand-advanced clock. A tap goes through the
 * page to the store, whose screen value then decides which scene the page shows, so the tests
 * check both ends. Leaving the intro finishes asynchronously, which is why those tests spin until
 * the welcome screen appears instead of checking at once.
 */
#include "manual_frame_clock.h"
#include "onboarding_render.h"
#include "paper/paper_text_button.h"
#include "paper/reduce_motion.h"
#include "paper/sprout_ink.h"
#include "paper/sprout_view.h"
#include "store_fixture.h"
#include "ui/onboarding/intro_view.h"
#include "ui/onboarding/onboarding_metrics.h"
#include "ui/onboarding/onboarding_screens.h"

#include <QEasingCurve>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace wrenfal::testing {
namespace {

TEST(IntroMetrics, SizesFollowTheWindowWithinTheirLimits) {
    struct Case {
        QSizeF window;
        qreal body;
        qreal heading;
        qreal sprout;
        qreal textWidth;
    };
    // The rows fit a body of 2.15 % of the height held between 16 and 18, a heading of 1.38 times
    // the body, and a sprout of 36 % of the height, capped at 292 and at 80 % of the width. For
    // 540 by 780 that gives 16.77, 23.1426 and 280.8. For 300 by 900 the height alone would allow
    // 292, but the width limits the sprout to 240.
    const Case cases[] = {
        {{1000, 800}, 17.2, 23.736, 288, 336}, {{540, 780}, 16.77, 23.1426, 280.8, 336},
        {{320, 600}, 16, 22.08, 216, 262.4}, // body at its floor, text width 82 % of the window
        {{1200, 1000}, 18, 24.84, 292, 336}, // body at its ceiling, sprout at its largest
        {{300, 900}, 18, 24.84, 240, 246},   // a narrow window limits the sprout
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.window.width() << "x" << c.window.height());
        const Onboarding::IntroMetrics m = Onboarding::introMetrics(c.window);
        EXPECT_NEAR(m.bodySize, c.body, 1e-9);
        EXPECT_NEAR(m.headingSize, c.heading, 1e-9);
        EXPECT_NEAR(m.sproutSize, c.sprout, 1e-9);
        EXPECT_NEAR(m.textWidth, c.textWidth, 1e-9);
        EXPECT_NEAR(m.lineGap, 0.85 * c.body, 1e-9);
        EXPECT_NEAR(m.paragraphGap, 0.65 * c.body, 1e-9);
    }
    // The page layout below puts the hint 4 % of the height above the bottom edge. At a height of
    // 300 that would be only 12, so the minimum of 20 applies.
    EXPECT_DOUBLE_EQ(Onboarding::introMetrics({1000, 300}).hintBottom, 20) << "at least 20 below the hint";
}

TEST(IntroTextTiming, FollowsTheTimingCurveOverSixtyEightHundredths) {
    // An independent reference for the curve (0.32, 0, 0.16, 1).
    QEasingCurve reference(QEasingCurve::BezierSpline);
    reference.addCubicBezierSegment(QPointF(0.32, 0), QPointF(0.16, 1), QPointF(1, 1));
    EXPECT_EQ(Onboarding::introTextProgress(-0.1), 0);
    EXPECT_EQ(Onboarding::introTextProgress(0), 0);
    qreal previous = 0;
    // Samples every 34 ms. The tolerance of 2e-3 leaves room for two different numerical solutions
    // of the same curve, while the comparison with the previous sample catches any step backwards
    // that the tolerance would hide.
    for (int step = 1; step <= 20; ++step) {
        const double seconds = 0.68 * step / 20;
        const qreal progress = Onboarding::introTextProgress(seconds);
        EXPECT_NEAR(progress, reference.valueForProgress(step / 20.0), 2e-3) << seconds;
        EXPECT_GE(progress, previous);
        previous = progress;
    }
    EXPECT_EQ(Onboarding::introTextProgress(0.68), 1);
    EXPECT_EQ(Onboarding::introTextProgress(5), 1);
}

// The clock, motion setting and sprout cache are handed to each page, so they live in the fixture
// and outlast the page, which each test holds as a local.
class IntroViewTest : public StoreTest {
protected:
    // A store whose user has just given a name, at the first intro scene, and the page over it.
    std::unique_ptr<IntroView> makePage(QSize size = {540, 780}) {
        // The language is saved before the store starts, so that the English labels checked later
        // do not depend on the machine's locale.
        preferences_->saveLanguage(WrenfalLanguage::en);
        WrenfalStore& store = startedStore();
        EXPECT_TRUE(QCoro::waitFor(store.submitOnboardingName(u"Ada"_s)));
        EXPECT_EQ(store.screen(), WrenfalScreen::intro(0));
        std::unique_ptr<IntroView> page(
            makeIntroView(store, clock, reduceMotion, sprouts.shared(), nullptr, nullptr));
        page->resize(size);
        page->show();
        return page;
    }

    ManualFrameClock clock;
    ReduceMotion reduceMotion;
    SproutInkCache sprouts;
};

TEST_F(IntroViewTest, TapsWalkThroughTheScenesAndTheLastOneEndsInTheWelcome) {
    auto page = makePage();
    for (int scene = 0; scene < 3; ++scene) {
        SCOPED_TRACE(scene);
        EXPECT_EQ(page->sceneIndex(), scene);
        EXPECT_EQ(page->sproutView()->scene(), SproutInkScene::intro(scene));
        EXPECT_TRUE(page->skipButton()->isVisible());
        EXPECT_EQ(page->skipButton()->text(), u"Skip"_s);
        // The taps land at x 20, 120 and 220, well away from the skip button, to show that no
        // particular spot is needed to advance.
        QTest::mouseClick(page.get(), Qt::LeftButton, {}, {scene * 100 + 20, 600});
        EXPECT_EQ(store().screen(), WrenfalScreen::intro(scene + 1));
    }
    EXPECT_EQ(page->sceneIndex(), 3);
    EXPECT_EQ(page->sproutView()->scene(), SproutInkScene::intro(3));
    EXPECT_FALSE(page->skipButton()->isVisible()) << "the last scene has no skip button";
    const int before = service_.statusRequests;
    // At 540 by 780 the button's right edge is at 513 and its top at 31, with a size of at least
    // 48 by 44, so this point lies inside its old area. A hidden button must leave the tap to the
    // page.
    QTest::mouseClick(page.get(), Qt::LeftButton, {}, {500, 40}); // where the skip button was
    ASSERT_TRUE(spinUntil([&] { return store().screen() == WrenfalScreen::welcomeHome(); }));
    EXPECT_EQ(service_.statusRequests, before + 1) << "the intro ends in a refresh";
    EXPECT_EQ(store().tree()->name, "Ada");
}

TEST_F(IntroViewTest, SkipEndsTheIntroFromAnEarlierSceneWithoutAdvancing) {
    auto page = makePage();
    QTest::mouseClick(page.get(), Qt::LeftButton, {}, {270, 400});
    ASSERT_EQ(store().screen(), WrenfalScreen::intro(1));
    const int before = service_.statusRequests;
    QTest::mouseClick(page->skipButton(), Qt::LeftButton);
    // This must be checked before the event loop spins: ending the intro is still pending here,
    // and a click that also reached the page would already show as scene 2.
    EXPECT_EQ(store().screen(), WrenfalScreen::intro(1)) << "the skip is not also a tap on the page";
    ASSERT_TRUE(spinUntil([&] { return store().screen() == WrenfalScreen::welcomeHome(); }));
    EXPECT_EQ(service_.statusRequests, before + 1);
}

TEST_F(IntroViewTest, ReturnAdvancesFromTheKeyboard) {
    auto page = makePage();
    QTest::keyClick(page.get(), Qt::Key_Return);
    EXPECT_EQ(store().screen(), WrenfalScreen::intro(1));
    QTest::keyClick(page.get(), Qt::Key_A);
    EXPECT_EQ(store().screen(), WrenfalScreen::intro(1)) << "other keys do nothing";
}

TEST_F(IntroViewTest, EachScenesTextFadesAndLiftsIntoPlace_WithManualClock) {
    auto page = makePage();
    EXPECT_EQ(page->textOpacity(), 0);
    EXPECT_EQ(page->textOffset(), 6);
    // Half of the 680 ms run. The curve is past its midpoint by then, so the opacity exceeds one
    // half, and the offset is the remaining share of 6: an opacity of 0.75 would leave 1.5.
    clock.advance(340);
    EXPECT_GT(page->textOpacity(), 0.5);
    EXPECT_LT(page->textOpacity(), 1);
    EXPECT_NEAR(page->textOffset(), 6 * (1 - page->textOpacity()), 1e-9);
    clock.advance(340);
    EXPECT_EQ(page->textOpacity(), 1);
    EXPECT_EQ(page->textOffset(), 0);
    EXPECT_FALSE(clock.isRequested(page.get())) << "still text asks for no frames";

    QTest::mouseClick(page.get(), Qt::LeftButton, {}, {270, 400});
    EXPECT_EQ(page->sceneIndex(), 1);
    EXPECT_EQ(page->textOpacity(), 0) << "a new scene starts its text over";
    EXPECT_TRUE(clock.isRequested(page.get()));
    clock.advance(700);
    EXPECT_EQ(page->textOpacity(), 1);
}

TEST_F(IntroViewTest, ReduceMotionShowsTheTextAtOnce_WithManualClock) {
    // Set before the page is built, so the first scene is covered too; the later scene change
    // checks that a restart also skips the fade.
    reduceMotion.setOn(true);
    auto page = makePage();
    EXPECT_EQ(page->textOpacity(), 1);
    EXPECT_EQ(page->textOffset(), 0);
    EXPECT_FALSE(clock.isRequested(page.get()));
    page->setSceneIndex(2);
    EXPECT_EQ(page->textOpacity(), 1);
}

TEST_F(IntroViewTest, RendersEveryPartWhereTheFiguresPutIt_WithManualClock) {
    struct Case {
        QSize size;
        qreal sprout;
        qreal textWidth;
        bool sproutMakesWay; // the window is too short for the text, the hint and the whole sprout
        const char* name;
    };
    const Case cases[] = {
        {{540, 780}, 280.8, 336, false, "onboarding_intro_540x780"},
        {{1000, 800}, 288, 336, false, "onboarding_intro_1000x800"},
        {{380, 540}, 194.4, 311.6, true, "onboarding_intro_380x540"}, // the smallest window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = makePage(c.size);
        const qreal w = c.size.width();
        const qreal h = c.size.height();
        const IntroView::Layout parts = page->currentLayout();
        // In the 380 by 540 window the full sprout would be 194.4, and it may shrink to no less
        // than 97.2 to make room.
        if (c.sproutMakesWay) {
            EXPECT_LT(parts.sprout.width(), c.sprout);
            EXPECT_GE(parts.sprout.width(), c.sprout / 2);
        } else {
            EXPECT_DOUBLE_EQ(parts.sprout.width(), c.sprout);
        }
        // With zero as the last argument the sprout keeps its full figure even in the smallest
        // window, which shows that the shrinking comes from the content and not from the window
        // size alone.
        EXPECT_EQ(IntroView::layout(QSizeF(c.size), QSizeF(c.size), 0).sprout.width(), c.sprout);
        EXPECT_DOUBLE_EQ(parts.sprout.center().x(), w / 2);
        // The parts stack downwards, each placed from the one above, while the hint hangs from the
        // bottom. At a height of 780 the title starts at 39, the gaps are 15.6 and 23.4, and the
        // hint ends at 748.8.
        EXPECT_DOUBLE_EQ(parts.title.top(), h * 0.05);
        EXPECT_DOUBLE_EQ(parts.sprout.top(), parts.title.bottom() + h * 0.02);
        EXPECT_DOUBLE_EQ(parts.text.top(), parts.sprout.bottom() + h * 0.03);
        EXPECT_DOUBLE_EQ(parts.text.width(), c.textWidth);
        EXPECT_DOUBLE_EQ(parts.text.left(), (w - c.textWidth) / 2);
        EXPECT_LE(parts.text.height(), 220);
        EXPECT_GE(parts.hint.height(), 52);
        EXPECT_DOUBLE_EQ(parts.hint.bottom(), h - h * 0.04);
        EXPECT_EQ(page->sproutView()->geometry(), parts.sprout.toAlignedRect());

        const QRect skip = page->skipButton()->geometry();
        // QRect::right() is the last pixel inside the rectangle, one less than the edge, hence the
        // added 1. For a width of 540 the edge is at 513.
        EXPECT_EQ(skip.right() + 1, qRound(w - w * 0.05));
        EXPECT_EQ(skip.top(), qRound(h * 0.04));
        EXPECT_GE(skip.width(), 48);
        EXPECT_GE(skip.height(), 44);

        // The layout read above serves all four scenes, so the parts must stay put while the scene
        // changes.
        for (int scene = 0; scene < 4; ++scene) {
            SCOPED_TRACE(scene);
            page->setSceneIndex(scene);
            clock.advance(5000); // the stroke and the text are complete
            clock.advance(16);
            const QImage image = renderOnPaper(*page);
            keepRender(image, QString::fromLatin1(c.name) + u"_scene"_s + QString::number(scene));
            // The text stays in its column and starts at the block's top.
            const QRect text = inkBounds(image, parts.text.toAlignedRect().adjusted(-20, 0, 20, 60));
            ASSERT_FALSE(text.isNull());
            EXPECT_GE(text.left(), qFloor(parts.text.left()));
            EXPECT_LE(text.right(), qCeil(parts.text.right()));
            EXPECT_LT(text.top() - parts.text.top(), 12);
            EXPECT_LT(page->textHeight(), parts.hint.top() - parts.text.top())
                << "the text never runs into the hint";
            // The sprout is drawn inside its square, and the product name above it.
            EXPECT_FALSE(inkBounds(image, parts.sprout.toAlignedRect()).isNull());
            EXPECT_FALSE(inkBounds(image, parts.title.toAlignedRect()).isNull());
        }
        // Switching the language on the live page checks that it lays itself out again. The layout
        // is read afresh for each scene here, because the English figures need not hold for the
        // Chinese text.
        store().setLanguage(WrenfalLanguage::zhCN);
        for (int scene = 0; scene < 4; ++scene) {
            SCOPED_TRACE(scene);
            page->setSceneIndex(scene);
            clock.advance(5000);
            const IntroView::Layout zhParts = page->currentLayout();
            const QImage image = renderOnPaper(*page);
            keepRender(image, QString::fromLatin1(c.name) + u"_zh_scene"_s + QString::number(scene));
            const QRect text = inkBounds(image, zhParts.text.toAlignedRect().adjusted(-20, 0, 20, 60));
            EXPECT_GE(text.left(), qFloor(zhParts.text.left()));
            EXPECT_LE(text.right(), qCeil(zhParts.text.right()));
            EXPECT_LT(page->textHeight(), zhParts.hint.top() - zhParts.text.top());
            // The tallest height covers all scenes in the current language, so a single scene's
            // text may equal it but not exceed it.
            EXPECT_LE(page->textHeight(), page->tallestTextHeight());
        }
        EXPECT_EQ(page->skipButton()->text(), u"跳过"_s);
        // The order matters: the page uses the store, so it goes first, and the store is released
        // before its folder is deleted. Without the clean folder the next size would start from
        // saved progress, and makePage() expects to arrive at the first scene after giving a name.
        page.reset();
        store_.reset();
        std::filesystem::remove_all(folder());
    }
}

} // namespace
} // namespace wrenfal::testing
