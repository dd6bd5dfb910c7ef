/*
 * Checks the arithmetic of panning and zooming without a window. TreeZoomLimits turns a view size
 * and a fit into a largest scale, TreePanZoom keeps a scale and an offset inside those limits, and
 * withLimits carries a state over to new ones. In the cases a point is shown at offset + scale ×
 * point, the scale stays between 1 and the largest, and each offset coordinate stays between (1 −
 * scale) × size and 0.
 */
#include "tree/view/tree_pan_zoom.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace wrenfal {
namespace {

TEST(TreeZoomLimits, TheLargestScaleFollowsTheFit) {
    struct Case {
        double fit;
        double maxScale;
    };
    // The largest scale is 5 / fit held between 1 and 100: fit 10 would give 0.5 and is raised to
    // 1, fit 0.04 would give 125 and is cut to 100.
    for (const Case c :
         {Case{0.5, 10}, Case{1, 5}, Case{10, 1}, Case{0.05, 100}, Case{0.04, 100}, Case{0.01, 100}}) {
        EXPECT_DOUBLE_EQ((TreeZoomLimits{{540, 780}, c.fit}.maxScale()), c.maxScale) << "fit " << c.fit;
    }
}

TEST(TreePanZoom, PanAndZoomStayWithinTheLimits) {
    const TreeZoomLimits limits{{540, 780}, 1};
    struct Case {
        const char* name;
        std::function<void(TreePanZoom&)> steps;
        double scale;
        QPointF offset;
    };
    const Case cases[] = {
        {"panning at scale 1 does nothing", [](TreePanZoom& z) { z.pan(50, -30); }, 1, {0, 0}},
        {"zoom keeps the point under the pointer",
         [](TreePanZoom& z) {
             // The offset is pointer − scale × point: 100 − 2 × 100 = −100 and 200 − 2 × 200 =
             // −200.
             z.zoom(2, {100, 200});
         },
         2,
         {-100, -200}},
        {"zooming in stops at 5 for fit 1",
         [](TreePanZoom& z) {
             z.zoom(100, {0, 0});
         },
         5,
         {0, 0}},
        {"zooming out below 1 snaps the offset back",
         [](TreePanZoom& z) {
             z.zoom(3, {270, 390});
             z.pan(-40, 25);
             // 3 × 0.1 would be 0.3, so the scale stops at 1, where the only offset allowed is (0,
             // 0), whatever the pan before it.
             z.zoom(0.1, {500, 700});
         },
         1,
         {0, 0}},
        {"a pan is clamped to the content",
         [](TreePanZoom& z) {
             z.zoom(2, {0, 0});
             // At scale 2 x may run from −540 to 0 and y from −780 to 0, so each coordinate stops
             // at a different end.
             z.pan(-10000, 10000);
         },
         2,
         {-540, 0}},
        {"zooming out part way keeps the edge covered",
         [](TreePanZoom& z) {
             z.zoom(4, {540, 780});
             // The first zoom leaves the offset at (−1620, −2340). Halving about the origin gives
             // (−810, −1170), past the limit for scale 2, so it is held at (−540, −780).
             z.zoom(0.5, {0, 0});
         },
         2,
         {-540, -780}},
    };
    for (const Case& c : cases) {
        TreePanZoom zoom(limits);
        c.steps(zoom);
        EXPECT_NEAR(zoom.scale(), c.scale, 1e-9) << c.name;
        EXPECT_NEAR(zoom.offset().x(), c.offset.x(), 1e-9) << c.name;
        EXPECT_NEAR(zoom.offset().y(), c.offset.y(), 1e-9) << c.name;
    }
}

TEST(TreePanZoom, NewLimitsApplyAtOnce) {
    TreePanZoom zoom(TreeZoomLimits{{540, 780}, 0.5});
    // Fit 0.5 allows a scale up to 10, so 8 stands until the limits change.
    zoom.zoom(8, {540, 780});
    ASSERT_DOUBLE_EQ(zoom.scale(), 8);
    // The tree grew and shrank to fit 1: at most 5 now.
    TreePanZoom refit = zoom.withLimits({{540, 780}, 1});
    EXPECT_DOUBLE_EQ(refit.scale(), 5);
    // The bottom-right corner stays in view: the offset is held at (1 − 5) × the size.
    EXPECT_NEAR(refit.offset().x(), -2160, 1e-9);
    EXPECT_NEAR(refit.offset().y(), -3120, 1e-9);

    // A smaller view: the offset comes within its new limits, so the corner is still on screen.
    const TreePanZoom narrowed = refit.withLimits({{300, 400}, 1});
    // The scale is still 5, so the limits are −4 × 300 and −4 × 400.
    EXPECT_NEAR(narrowed.offset().x(), -1200, 1e-9);
    EXPECT_NEAR(narrowed.offset().y(), -1600, 1e-9);
}

} // namespace
} // namespace wrenfal
