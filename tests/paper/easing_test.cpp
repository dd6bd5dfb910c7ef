/*
 * Checks the four timing curves against Qt's Bezier splines, then walks one animated value through
 * a delayed move, a repeated aim, an interruption and a jump. Instants are passed in as offsets
 * from a fixed start, so no test waits on a real clock. The steps on the animated value build on
 * each other, so their order matters.
 */
#include "paper/animated_value.h"

#include <QEasingCurve>
#include <QPointF>
#include <chrono>
#include <gtest/gtest.h>

namespace wrenfal {
namespace {

using std::chrono::milliseconds;

// Qt's own Bezier spline stands in as an independent reference for the timing curves.
QEasingCurve reference(QPointF c1, QPointF c2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

TEST(Easing, CurvesAreTheCommonCubicBezierTimings) {
    struct Case {
        const char* name;
        EasingCurve curve;
        QEasingCurve reference;
    };
    const Case cases[] = {
        {"ease-in", EasingCurve::easeIn, reference({0.42, 0}, {1, 1})},
        {"ease-out", EasingCurve::easeOut, reference({0, 0}, {0.58, 1})},
        {"ease-in-out", EasingCurve::easeInOut, reference({0.42, 0}, {0.58, 1})},
        {"linear", EasingCurve::linear, QEasingCurve(QEasingCurve::Linear)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ease(c.curve, -0.5), 0);
        EXPECT_EQ(ease(c.curve, 0), 0);
        EXPECT_EQ(ease(c.curve, 1), 1);
        EXPECT_EQ(ease(c.curve, 1.5), 1);
        // Steps 1 to 19 sample x from 0.05 to 0.95; the ends are checked exactly above, so the
        // tolerance applies just between them.
        for (int step = 1; step < 20; ++step) {
            const double x = step / 20.0;
            EXPECT_NEAR(ease(c.curve, x), c.reference.valueForProgress(x), 2e-3) << x;
        }
    }
    EXPECT_LT(ease(EasingCurve::easeIn, 0.5), 0.5);
    EXPECT_GT(ease(EasingCurve::easeOut, 0.5), 0.5);
}

TEST(AnimatedValue, MovesFromWhereItIsAfterItsDelayAndHoldsItsTarget) {
    const FrameTime start{};
    const EasingTiming timing{EasingCurve::linear, 0.1, 0.2};
    AnimatedValue value(1);
    EXPECT_FALSE(value.isMovingAt(start));
    // The delay is 100 ms and the travel 200 ms, so at 200 ms the progress is (200 - 100) / 200 =
    // 0.5.
    value.animateTo(0, start, timing);
    EXPECT_EQ(value.valueAt(start + milliseconds(100)), 1) << "still in the delay";
    EXPECT_DOUBLE_EQ(value.valueAt(start + milliseconds(200)), 0.5);
    EXPECT_TRUE(value.isMovingAt(start + milliseconds(299)));
    EXPECT_EQ(value.valueAt(start + milliseconds(300)), 0);
    EXPECT_FALSE(value.isMovingAt(start + milliseconds(300)));

    // Aiming again at the same target keeps the course; a new target starts from the value reached.
    value.animateTo(1, start + milliseconds(400), timing);
    EXPECT_DOUBLE_EQ(value.valueAt(start + milliseconds(600)), 0.5);
    // Had this call restarted the move, its delay would still hold the value at 0.5 at 700 ms.
    value.animateTo(1, start + milliseconds(600), timing);
    EXPECT_DOUBLE_EQ(value.valueAt(start + milliseconds(700)), 1);
    // The move up began at 500 ms, so at 650 ms it stands at 150 / 200 = 0.75; halfway through the
    // new 100 ms move that has halved to 0.375.
    value.animateTo(0, start + milliseconds(650), {EasingCurve::linear, 0, 0.1});
    EXPECT_DOUBLE_EQ(value.valueAt(start + milliseconds(650)), 0.75);
    EXPECT_DOUBLE_EQ(value.valueAt(start + milliseconds(700)), 0.375);

    value.jumpTo(3);
    EXPECT_EQ(value.valueAt(start), 3);
    EXPECT_FALSE(value.isMovingAt(start));
}

} // namespace
} // namespace wrenfal
