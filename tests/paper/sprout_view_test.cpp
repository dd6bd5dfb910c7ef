/*
 * Tests the widgets that show the sprout: one that plays the drawing frame by frame and one that
 * shows the finished picture. A hand-advanced clock drives the playing view, so elapsed time is
 * exact and completions can be counted. The view asks for frames while it is shown and unfinished,
 * reports completion once per played scene, and then lets the clock stop. Rendered shots are
 * checked at picture coordinates scaled to the widget, where ink is dark and bare paper keeps its
 * exact colour.
 */
#include "manual_frame_clock.h"
#include "paper/reduce_motion.h"
#include "paper/sprout_view.h"
#include "render_support.h"

#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace {

class SproutInkViewTest : public ::testing::Test {
protected:
    // The callback counts into the fixture, so a view must not outlive it; each test keeps its
    // view in a local variable. Tests that sample points scaled by 215 / 704 rely on the size set
    // here.
    std::unique_ptr<SproutInkView> makeView(SproutInkScene scene, std::shared_ptr<const SproutInkData> ink) {
        auto view = std::make_unique<SproutInkView>(scene, std::move(ink), clock, reduceMotion,
                                                    [this] { ++completions; });
        view->resize(215, 215);
        return view;
    }

    // Plays frames at 60 Hz until the view completes or `limitMs` passes.
    void playUntilFinished(const SproutInkView& view, double limitMs = 5000) {
        // The limit ends the loop for a view that never finishes; callers check isFinished() or
        // the count afterwards.
        for (double t = 0; t < limitMs && !view.isFinished(); t += 1000.0 / 60) {
            clock.advance(1000.0 / 60);
        }
    }

    ManualFrameClock clock;
    ReduceMotion reduceMotion;
    SproutInkCache cache;
    int completions = 0;
};

TEST_F(SproutInkViewTest, LogoCompletesExactlyOnceAndThenStopsAskingForFrames_WithManualClock) {
    auto view = makeView(SproutInkScene::logo(), cache.shared());
    clock.advance(16);
    EXPECT_EQ(clock.framesDelivered, 0) << "a view not on screen asks for no frames";
    view->show();
    EXPECT_TRUE(clock.isRequested(view.get()));
    clock.advance(1000);
    // The logo takes more than 1500 ms, so 1000 ms can't complete it.
    EXPECT_FALSE(view->isFinished());
    EXPECT_EQ(completions, 0);
    playUntilFinished(*view);
    EXPECT_TRUE(view->isFinished());
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(clock.isRunning());
    view->hide();
    // Showing a finished view again neither replays the drawing nor asks for frames.
    view->show();
    clock.advance(16);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(clock.isRunning());
}

TEST_F(SproutInkViewTest, ReduceMotionCompletesOnTheFirstFrame_WithManualClock) {
    reduceMotion.setOn(true);
    auto view = makeView(SproutInkScene::logo(), cache.shared());
    view->show();
    clock.advance(16);
    EXPECT_TRUE(view->isFinished());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(clock.framesDelivered, 1);
    // The whole sprout is there: the stem's middle is dark ink.
    const QImage shot = renderOnPaper(*view);
    // Picture point (352, 480) lies on the stem and scales to 107.5, 146.6, so pixel (108, 147) is
    // read. Paper has a grey of about 252, far above 90.
    EXPECT_LT(qGray(shot.pixel(qRound(352 * 215 / 704.0), qRound(480 * 215 / 704.0))), 90);
}

TEST_F(SproutInkViewTest, MissingPictureCompletesAtOnceAndDrawsNothing_WithManualClock) {
    auto view = makeView(SproutInkScene::logo(), nullptr);
    view->show();
    clock.advance(16);
    EXPECT_TRUE(view->isFinished());
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(clock.isRunning());
    const QImage shot = renderOnPaper(*view);
    for (int y = 0; y < shot.height(); y += 7) {
        for (int x = 0; x < shot.width(); x += 7) {
            // Samples every seventh pixel both ways and stops at the first that isn't paper.
            ASSERT_EQ(shot.pixel(x, y), PaperTheme::paper.rgb());
        }
    }
}

TEST_F(SproutInkViewTest, ChangingTheSceneStartsOver_WithManualClock) {
    auto view = makeView(SproutInkScene::intro(0), cache.shared());
    view->show();
    playUntilFinished(*view);
    EXPECT_EQ(completions, 1);

    view->setScene(SproutInkScene::intro(0));
    EXPECT_TRUE(view->isFinished()) << "the same scene is no change";

    view->setScene(SproutInkScene::intro(1));
    EXPECT_FALSE(view->isFinished());
    EXPECT_TRUE(clock.isRequested(view.get()));
    // The earlier stroke shows at once; the left leaf is not there yet.
    const QImage start = renderOnPaper(*view);
    keepRender(start, u"sprout_intro1_0000ms"_s);
    const auto at = [](double px, double py) {
        return QPoint(qRound(px * 215 / 704.0), qRound(py * 215 / 704.0));
    };
    EXPECT_LT(qGray(start.pixel(at(352, 480))), 90);
    // The point (200, 300) has a delay of about 491 ms, so it is bare here and its fade has not
    // begun at 450 ms either.
    EXPECT_EQ(start.pixel(at(200, 300)), PaperTheme::paper.rgb());
    clock.advance(450);
    keepRender(renderOnPaper(*view), u"sprout_intro1_0450ms"_s);
    playUntilFinished(*view);
    // A scene that starts over earns its own completion.
    EXPECT_EQ(completions, 2);
    EXPECT_LT(qGray(renderOnPaper(*view).pixel(at(200, 300))), 90);
}

TEST_F(SproutInkViewTest, FramesOfTheLogoAreKeptForLooking_WithManualClock) {
    auto view = makeView(SproutInkScene::logo(), cache.shared());
    view->resize(300, 300);
    view->show();
    // Ink gathers: fewer paper pixels in each later frame.
    int previousPaper = 300 * 300 + 1;
    double elapsed = 0;
    for (const double t : {0.0, 150.0, 400.0, 700.0, 1000.0, 1300.0, 1600.0, 2200.0}) {
        // The list holds times since the start, while the clock takes steps: 400 after 150
        // advances by 250.
        clock.advance(t - elapsed);
        elapsed = t;
        const QImage shot = renderOnPaper(*view);
        keepRender(shot, u"sprout_logo_%1ms"_s.arg(t, 4, 'f', 0, u'0'));
        int paper = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                paper += shot.pixel(x, y) == PaperTheme::paper.rgb();
            }
        }
        // An equal count is allowed; what fails is paper coming back.
        EXPECT_LE(paper, previousPaper) << t;
        previousPaper = paper;
    }
    EXPECT_TRUE(view->isFinished());
}

TEST(SproutStaticImage, DrawsThePictureInACentredSquare) {
    SproutStaticImage image;
    ASSERT_TRUE(image.hasPicture());
    image.resize(400, 200);
    image.show();
    const QImage shot = renderOnPaper(image);
    keepRender(shot, u"sprout_static_400x200"_s);
    // The square is 200 wide from x 100: the stem's middle is ink, the sides are bare paper.
    EXPECT_LT(qGray(shot.pixel(100 + qRound(352 * 200 / 704.0), qRound(480 * 200 / 704.0))), 90);
    // x 50 and x 350 are the middles of the two 100-pixel margins.
    for (int y = 0; y < 200; y += 5) {
        EXPECT_EQ(shot.pixel(50, y), PaperTheme::paper.rgb());
        EXPECT_EQ(shot.pixel(350, y), PaperTheme::paper.rgb());
    }
}

TEST(SproutStaticImage, MissingPictureIsBlank) {
    SproutStaticImage image(u"/nonexistent/sprout.png"_s);
    EXPECT_FALSE(image.hasPicture());
    image.resize(120, 120);
    image.show();
    const QImage shot = renderOnPaper(image);
    for (int y = 0; y < 120; y += 3) {
        for (int x = 0; x < 120; x += 3) {
            ASSERT_EQ(shot.pixel(x, y), PaperTheme::paper.rgb());
        }
    }
}

} // namespace
} // namespace wrenfal
