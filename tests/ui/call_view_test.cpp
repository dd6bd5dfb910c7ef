/*
 * Checks the call screen from its arithmetic up to its pixels. The first group of tests calls the
 * free orb functions directly: a sound level becomes a target, a smoothed power approaches it step
 * by step, power and time give a radius, and the radius places 5,200 dots. The second group drives
 * a whole view through a shared fixture, whose level the view reads through a callback and whose
 * manual clock moves when a test advances it. Such a test sets the level, advances the clock, and
 * then compares what the view reports or draws with the same free functions.
 */
#include "manual_frame_clock.h"
#include "paper/reduce_motion.h"
#include "render_support.h"
#include "ui/call_view.h"
#include "ui/mute_button.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QtMath>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace {

// The side is capped at 310. At 380 x 540 the height decides, 0.48 * 540 = 259.2; at 540 x 780 the
// same share would be 374.4, so the cap holds; at 200 x 800 the narrow width brings it down to
// 170. An empty area must give 0, not a negative side.
TEST(OrbMaths, SideOfTheCanvas) {
    struct Case {
        QSizeF area;
        qreal side;
    };
    const Case cases[] = {
        {{540, 780}, 310}, {{380, 540}, 0.48 * 540}, {{1000, 800}, 310}, {{200, 800}, 170}, {{0, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(orbSide(c.area), c.side) << c.area.width() << "x" << c.area.height();
    }
}

// The target is 1 - exp(-6 * level), so it climbs steeply for quiet sound and flattens below 1:
// level 0.1 gives about 0.451. A negative level counts as silence; put straight into the formula
// it would give a negative target.
TEST(OrbMaths, TargetGrowsWithTheLevelAndIgnoresNegativeLevels) {
    EXPECT_EQ(orbTarget(0), 0);
    EXPECT_EQ(orbTarget(-0.3), 0);
    EXPECT_NEAR(orbTarget(0.1), 1 - std::exp(-0.6), 1e-12);
    EXPECT_NEAR(orbTarget(1), 0.99752, 1e-5);
}

// A step covers 1 - exp(-dt / tau) of the gap to the target, with tau 0.25 s upwards and 0.6 s
// downwards. From 0.2 towards 0.6 with dt 0.1, the share is 1 - exp(-0.4) = 0.33, so the power
// lands near 0.332. dt is held between 0 and 0.1 s, so a stalled clock cannot make the orb jump.
TEST(OrbMaths, SmoothingRisesFasterThanItFallsAndTakesAtMostATenthOfASecond) {
    struct Case {
        double power, target, dt, expected;
        const char* why;
    };
    const Case cases[] = {
        {0, 1, 0.05, 1 - std::exp(-0.05 / 0.25), "rising, 0.25 s"},
        {1, 0, 0.05, std::exp(-0.05 / 0.6), "falling, 0.6 s"},
        {0.2, 0.6, 0.1, 0.2 + 0.4 * (1 - std::exp(-0.4)), "a full step"},
        {0, 1, 5, 1 - std::exp(-0.1 / 0.25), "a long pause moves one 0.1 s step"},
        {1, 0, 5, std::exp(-0.1 / 0.6), "also when falling"},
        {0.4, 1, -0.2, 0.4, "time going back moves nothing"},
        {0.5, 0.5, 0.1, 0.5, "on target"},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(orbSmoothedPower(c.power, c.target, c.dt), c.expected, 1e-12) << c.why;
    }
}

TEST(OrbMaths, SilenceSettlesToTheBreathingRadius) {
    double power = 1;
    for (int frame = 0; frame < 60 * 10; ++frame) {
        power = orbSmoothedPower(power, orbTarget(0), 1.0 / 60);
    }
    EXPECT_LT(power, 1e-6);
    for (double t = 0; t < 7; t += 0.01) {
        const double r = orbRadiusScale(power, t);
        EXPECT_GE(r, 112 - 1e-4);
        EXPECT_LE(r, 124 + 1e-4);
    }
    // Breathing peaks at t = pi/4 and bottoms out at 3 pi/4; the voice adds up to 50.
    EXPECT_DOUBLE_EQ(orbRadiusScale(0, std::numbers::pi / 4), 124);
    EXPECT_DOUBLE_EQ(orbRadiusScale(0, 3 * std::numbers::pi / 4), 112);
    EXPECT_DOUBLE_EQ(orbRadiusScale(1, 0), 168);
}

// Positions are in a 620-unit square centred on 310 and name the top left corner of a dot 7 units
// wide. Dot i lies at angle 2.4 * i, about sqrt(i / 5200) of the radius out, which spreads the
// dots evenly over the area. The expected values are worked out here independently, so a change to
// a constant in the orb code has to be made here too.
TEST(OrbMaths, DotsFormADiscThatThinsTowardsItsRim) {
    // Dot 0 sits at the centre, offset by the ripple only, fully opaque.
    const OrbDot first = orbDot(0, 118, 0);
    EXPECT_NEAR(first.topLeft.x(), 310 + 0.045 * 118, 1e-9);
    EXPECT_NEAR(first.topLeft.y(), 310, 1e-9);
    EXPECT_EQ(first.opacity, 1);
    const OrbDot last = orbDot(orbDotCount - 1, 118, 0);
    EXPECT_NEAR(last.opacity, 1 - std::pow(5199.0 / 5200, 2), 1e-12);
    // Dot 1000: u = 1000/5200, theta = 2400 rad.
    const double u = 1000.0 / 5200;
    const double theta = 2400;
    const double t = 1.5;
    // Ripple, even spread and scatter add up before the radius multiplies them; their sum cannot
    // exceed 0.09 + 1 + 0.11 = 1.2.
    const double r = ((std::sin(4 * theta + t) + std::cos(3 * theta - t)) * 0.045 + std::sqrt(u) +
                      0.11 * std::sin(9000.0)) *
                     130;
    const OrbDot dot = orbDot(1000, 130, t);
    EXPECT_NEAR(dot.topLeft.x(), 310 + r * std::cos(theta), 1e-9);
    EXPECT_NEAR(dot.topLeft.y(), 310 + r * std::sin(theta), 1e-9);
    EXPECT_NEAR(dot.opacity, 1 - u * u, 1e-12);
    // Every dot stays within the 620-unit square at full power and breath.
    for (int i = 0; i < orbDotCount; ++i) {
        // The radius here is the largest possible, 118 + 6 + 50 = 174, so a dot's offset stays
        // within 1.2 * 174 = 208.8 and its far edge within 310 + 208.8 + 7 = 525.8.
        const OrbDot d = orbDot(i, orbRadiusScale(1, std::numbers::pi / 4), 0.3);
        ASSERT_GE(d.topLeft.x(), 0);
        ASSERT_LE(d.topLeft.x() + 7, 620);
        ASSERT_GE(d.topLeft.y(), 0);
        ASSERT_LE(d.topLeft.y() + 7, 620);
    }
}

// The orb as 5,200 separate antialiased fills, the plain way to draw it.
QImage orbByFills(QSize size, qreal ratio, const QRectF& canvas, double power, double t) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(PaperTheme::paper);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double k = canvas.width() / 620;
    const double R = orbRadiusScale(power, t);
    for (int i = 0; i < orbDotCount; ++i) {
        const OrbDot dot = orbDot(i, R, t);
        QColor colour = PaperTheme::orbInk;
        colour.setAlphaF(static_cast<float>(dot.opacity));
        painter.fillRect(
            QRectF(canvas.x() + dot.topLeft.x() * k, canvas.y() + dot.topLeft.y() * k, 7 * k, 7 * k), colour);
    }
    return image;
}

// Some canvases have fractional origins, so that dot edges fall between pixels, where coverage
// decides the colour. Two bounds are needed: the worst pixel alone would let a small error
// everywhere pass, and the mean alone would hide a few badly wrong pixels.
TEST(OrbMaths, PaintedOrbMatchesSeparateAntialiasedFills) {
    struct Case {
        qreal ratio;
        QRectF canvas;
    };
    const Case cases[] = {
        {1, {115, 217, 310, 310}}, {1, {60.4, 30.7, 259.2, 259.2}}, {2, {10.25, 5.5, 170, 170}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        const QSize size(qCeil(c.canvas.right()) + 10, qCeil(c.canvas.bottom()) + 10);
        const QImage expected = orbByFills(size, c.ratio, c.canvas, 0.4, 2.2);
        QImage actual(size * c.ratio, QImage::Format_ARGB32_Premultiplied);
        actual.setDevicePixelRatio(c.ratio);
        actual.fill(PaperTheme::paper);
        QPainter painter(&actual);
        paintOrb(painter, c.canvas, 0.4, 2.2);
        painter.end();
        int worst = 0;
        long long total = 0;
        for (int y = 0; y < actual.height(); ++y) {
            for (int x = 0; x < actual.width(); ++x) {
                const int d = colourDistance(actual.pixel(x, y), expected.pixel(x, y));
                worst = std::max(worst, d);
                total += d;
            }
        }
        // Qt rounds coverage and blends in 8 bits after every fill; the single pass rounds once.
        EXPECT_LE(worst, 6);
        EXPECT_LT(static_cast<double>(total) / (actual.width() * actual.height()), 0.2);
    }
}

class VoiceCallViewTest : public ::testing::Test {
protected:
    // The view keeps a callback into this fixture and uses its clock and reduce-motion setting, so
    // a view must be destroyed before the fixture is; the tests hold it in a local pointer. It
    // comes back hidden, and a test has to show it before it asks for frames.
    std::unique_ptr<VoiceCallView> makeView(QSize size) {
        auto view = std::make_unique<VoiceCallView>([this] { return level; }, clock, reduceMotion);
        view->resize(size);
        view->setStatusText(u"交谈中"_s);
        return view;
    }

    ManualFrameClock clock;
    ReduceMotion reduceMotion;
    float level = 0;
};

TEST_F(VoiceCallViewTest, LaysOutTheOrbAboveTheStateTextInTheMiddle) {
    struct Case {
        QSize size;
        qreal side;
    };
    const Case cases[] = {{{540, 780}, 310}, {{380, 540}, 259.2}, {{1000, 800}, 310}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        auto view = makeView(c.size);
        const QRectF orb = view->orbRect();
        const QRectF status = view->statusRect();
        EXPECT_NEAR(orb.width(), c.side, 1e-9);
        EXPECT_NEAR(orb.height(), c.side, 1e-9);
        EXPECT_NEAR(orb.center().x(), c.size.width() / 2.0, 1e-9);
        EXPECT_NEAR(status.top() - orb.bottom(), 12, 1e-9);
        EXPECT_GE(status.height(), 24);
        // The column is centred as a whole.
        EXPECT_NEAR(orb.top(), c.size.height() - status.bottom(), 1e-9);
    }
}

TEST_F(VoiceCallViewTest, SmoothsTheLevelFrameByFrame_WithManualClock) {
    auto view = makeView({540, 780});
    view->show();
    ASSERT_TRUE(clock.isRequested(view.get()));
    level = 0.5;
    double expected = 0;
    for (int frame = 0; frame < 30; ++frame) {
        clock.advance(16);
        expected = orbSmoothedPower(expected, orbTarget(0.5), 0.016);
    }
    EXPECT_NEAR(view->drawnPower(), expected, 1e-6);
    EXPECT_NEAR(view->orbTime(), 0.48, 1e-6);

    // After a pause of several seconds the power moves by one 0.1 s step only.
    level = 0;
    const double before = view->drawnPower();
    clock.advance(4000);
    EXPECT_NEAR(view->drawnPower(), orbSmoothedPower(before, 0, 0.1), 1e-6);

    view->hide();
    EXPECT_FALSE(clock.isRunning());
}

// Turning reduced motion on withdraws the frame request and drops the power to 0 at once instead
// of letting it fade. The 2000 ms that pass meanwhile must not come back as one huge step when
// motion returns.
TEST_F(VoiceCallViewTest, ReduceMotionStopsTheClockAndDrawsTheQuietOrb_WithManualClock) {
    auto view = makeView({540, 780});
    view->show();
    level = 1;
    for (int frame = 0; frame < 20; ++frame) {
        clock.advance(16);
    }
    EXPECT_GT(view->drawnPower(), 0.5);
    reduceMotion.setOn(true);
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(view->drawnPower(), 0);
    clock.advance(2000);
    reduceMotion.setOn(false);
    EXPECT_TRUE(clock.isRequested(view.get()));
    clock.advance(16);
    EXPECT_NEAR(view->drawnPower(), orbSmoothedPower(0, orbTarget(1), 0.1), 1e-6)
        << "starting again from rest, the first step is clamped";

    // A view built with the setting already on must not ask for frames when shown. The first view
    // still runs the shared clock, so the check names this view instead of asking whether the
    // clock runs.
    ReduceMotion reduced(true);
    VoiceCallView still([] { return 1.0f; }, clock, reduced);
    still.resize(540, 780);
    still.show();
    EXPECT_FALSE(clock.isRequested(&still));
}

TEST_F(VoiceCallViewTest, RendersTheOrbAndTheStateText_WithManualClock) {
    for (const QSize size : {QSize(540, 780), QSize(380, 540), QSize(1000, 800)}) {
        SCOPED_TRACE(size.width());
        auto view = makeView(size);
        view->show();
        level = 0.3;
        for (int frame = 0; frame < 40; ++frame) {
            clock.advance(16);
        }
        const QImage shot = renderOnPaper(*view);
        keepRender(shot, u"call_view_%1x%2"_s.arg(size.width()).arg(size.height()));
        const QRectF orb = view->orbRect();
        // The centre of the disc is dense ink; the corners of the canvas and of the view are bare paper.
        EXPECT_LT(colourDistance(shot.pixel(orb.center().toPoint()), PaperTheme::orbInk.rgb()), 40);
        EXPECT_EQ(shot.pixel(orb.topLeft().toPoint() + QPoint(2, 2)), PaperTheme::paper.rgb());
        EXPECT_EQ(shot.pixel(2, 2), PaperTheme::paper.rgb());
        // Ink reaches out about R units from the centre, never past the canvas.
        const double k = orb.width() / 620;
        const double reach = orbRadiusScale(view->drawnPower(), view->orbTime()) * k;
        int inkBeyond = 0;
        int inkWithin = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                if (colourDistance(shot.pixel(x, y), PaperTheme::paper.rgb()) < 8) {
                    continue;
                }
                // The state text and the mute control have ink of their own, which must not count
                // as ink outside the orb.
                if (y >= view->statusRect().top() || view->muteRect().contains(x, y)) {
                    continue;
                }
                const double distance = std::hypot(x - orb.center().x(), y - orb.center().y());
                inkWithin += distance < 0.8 * reach;
                // A dot can lie up to 1.2 radii out and is 7 units wide, so 1.4 radii plus 7 units
                // leaves slack and still catches stray ink.
                inkBeyond += distance > 1.4 * reach + 7 * k;
            }
        }
        EXPECT_GT(inkWithin, 1000);
        EXPECT_EQ(inkBeyond, 0);
        // The state text is drawn in its colour inside its line.
        const QRect status = view->statusRect().toAlignedRect();
        int darkest = 255;
        for (int y = status.top(); y < status.bottom(); ++y) {
            for (int x = status.left(); x < status.right(); ++x) {
                darkest = std::min(darkest, qGray(shot.pixel(x, y)));
            }
        }
        EXPECT_NEAR(darkest, qGray(PaperTheme::stateText.rgb()), 12);
    }
}

// The button's left edge must fall within 13 pixels to the right of the orb's reach, so the gap
// can neither close nor open wide. The tight case is 380 x 540, where an orb 259.2 wide leaves
// 60.4 beside its canvas.
TEST_F(VoiceCallViewTest, MuteControlStandsBesideTheOrbInsideTheWindow) {
    for (const QSize size : {QSize(540, 780), QSize(380, 540), QSize(1000, 800)}) {
        SCOPED_TRACE(size.width());
        auto view = makeView(size);
        view->show();
        const QRectF orb = view->orbRect();
        const QRectF mute = view->muteRect();
        EXPECT_EQ(view->muteButton()->geometry(), mute.toRect());
        const double k = orb.width() / orbUnits;
        EXPECT_GE(mute.left(), orb.center().x() + orbReach * k) << "beside the orb's ink, never over it";
        EXPECT_LE(mute.left(), orb.center().x() + orbReach * k + 13) << "and close to it";
        EXPECT_LE(mute.right(), size.width());
        EXPECT_NEAR(mute.center().y(), orb.center().y(), 0.5);
        EXPECT_GE(mute.width(), 44);
        EXPECT_GE(mute.height(), 44);
    }
}

// The control asks for the other state, and shows only what it is told back.
TEST_F(VoiceCallViewTest, MAndTheControlAskForTheOtherStateAndShowWhatTheCallHolds) {
    auto view = makeView({540, 780});
    view->setMuteNames(u"Mute"_s, u"Unmute"_s);
    std::vector<bool> asked;
    bool accept = true;
    // The handler stands for the call: it records the request and, while accept is true, reports
    // the new state back through setMuted. The view must not change its own state before that.
    view->setMuteRequestHandler([&](bool muted) {
        asked.push_back(muted);
        if (accept) {
            view->setMuted(muted);
        }
    });
    view->show();
    QApplication::setActiveWindow(view.get());
    MuteButton* button = view->muteButton();
    EXPECT_EQ(button->accessibleName(), u"Mute"_s);
    EXPECT_FALSE(button->isChecked());

    QTest::keyClick(view.get(), Qt::Key_M);
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_TRUE(view->muted());
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->accessibleName(), u"Unmute"_s);

    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
    EXPECT_FALSE(view->muted());
    EXPECT_EQ(button->accessibleName(), u"Mute"_s);

    // Without a call nothing is muted: the control stays as it was.
    accept = false;
    // A checkable Qt button flips its check when clicked, so with the request refused the view has
    // to keep the check and the name in line with the state still held.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(asked, (std::vector<bool>{true, false, true}));
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->accessibleName(), u"Mute"_s);

    view->hide();
    QTest::keyClick(view.get(), Qt::Key_M);
    EXPECT_EQ(asked.size(), 3u) << "a hidden call screen takes no key";
}

TEST_F(VoiceCallViewTest, MutedOrbIsDrawnInFadedInkWithANoteUnderTheState_WithManualClock) {
    for (const QSize size : {QSize(540, 780), QSize(380, 540), QSize(1000, 800)}) {
        SCOPED_TRACE(size.width());
        auto view = makeView(size);
        view->setMuteNames(u"静音"_s, u"取消静音"_s);
        view->show();
        level = 0.3;
        for (int frame = 0; frame < 40; ++frame) {
            clock.advance(16);
        }
        // The clock stands still between the two pictures, so both show the same dots at the same
        // power and time, and any difference comes from muting and the note.
        const QImage speaking = renderOnPaper(*view);
        view->setMuted(true);
        view->setNoteText(u"麦克风已静音"_s);
        const QImage muted = renderOnPaper(*view);
        keepRender(muted, u"call_view_muted_%1x%2"_s.arg(size.width()).arg(size.height()));
        const QPoint centre = view->orbRect().center().toPoint();
        EXPECT_LT(qGray(speaking.pixel(centre)), 40);
        EXPECT_GT(qGray(muted.pixel(centre)), 140) << "faded, not gone";
        EXPECT_LT(qGray(muted.pixel(centre)), 235);
        const QRect note = view->noteRect().toAlignedRect();
        EXPECT_GE(note.top(), view->statusRect().bottom());
        EXPECT_LE(note.bottom(), size.height());
        EXPECT_GT(inkedPixels(muted, note, 40), 20) << "the note is written";
        EXPECT_EQ(inkedPixels(speaking, note, 8), 0);
        // The struck microphone is drawn in ink inside the control.
        EXPECT_GT(inkedPixels(muted, view->muteRect().toAlignedRect(), 120), 20);
    }
}

} // namespace
} // namespace wrenfal
