/*
 * Sends the tree view wheel, touchpad, mouse, key and help events and checks the zoom, pan, opened
 * nodes, growth and tooltips that follow. Animations move as a test advances the manual clock, so
 * their states can be checked at chosen instants. Expected offsets follow one rule: zooming from
 * the whole tree about a point leaves an offset of that point times (1 - scale). Tests with a
 * table of gestures build a new harness for each case, so no zoom or opened node carries over.
 */
#include "tree_view_fixture.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <set>

namespace wrenfal {
namespace {

// The pixel delta is what touchpads report; the angle delta is that of a mouse wheel, where 120 is
// one notch. The result tells whether the view took the event, and false means it was left for
// others to handle.
bool sendWheel(QWidget& view, QPoint at, QPoint pixelDelta, QPoint angleDelta,
               Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(at, view.mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &event);
    return event.isAccepted();
}

// A touchpad's zoom gesture of magnification `value`.
void nativeZoom(QWidget& view, QPoint at, double value) {
    // The 2 is the number of fingers. The same point serves as local and scene position because
    // the view is its own window.
    QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                              view.mapToGlobal(at), value, QPointF());
    QApplication::sendEvent(&view, &event);
}

void drag(QWidget& view, QPoint from, QPoint to) {
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    // Dividing a QPoint rounds each coordinate, so four steps may miss the target: (30, -20) gives
    // steps of (8, -5) and ends at (32, -20). The extra move after the loop puts the pointer
    // exactly on the end point.
    const QPoint step = (to - from) / 4;
    for (int i = 1; i <= 4; ++i) {
        QTest::mouseMove(&view, from + step * i);
    }
    QTest::mouseMove(&view, to);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
}

class TreeViewInteraction : public ::testing::Test {
protected:
    // Showing the view at the harness's default size of 540 by 780 puts its centre at (270, 390),
    // the point many of the tests use.
    void SetUp() override {
        h.view->setInputs({.nodes = sampleGarden()});
        h.view->show();
    }
    TreeViewHarness h;
};

TEST_F(TreeViewInteraction, GesturesZoomAndPanThroughTheirRules_WithManualClock) {
    struct Case {
        const char* name;
        // Runs on a shown view with the sample garden at scale 1; the scale and offset below are
        // what must hold once it returns.
        std::function<void(TreeViewHarness&)> steps;
        double scale;
        QPointF offset;
    };
    const QPoint middle(270, 390);
    const Case cases[] = {
        {"ctrl+wheel 100 points away from the user multiplies by e",
         [&](TreeViewHarness& t) {
             // Both deltas are given and the pixel delta wins: 100 points make the scale e, while
             // the notch alone would make it exp(0.3). The offset becomes about (-464, -670).
             sendWheel(*t.view, middle, {0, 100}, {0, 120}, Qt::ControlModifier);
         },
         std::numbers::e,
         {270 * (1 - std::numbers::e), 390 * (1 - std::numbers::e)}},
        {"ctrl+wheel one notch of a mouse wheel away is 30 points",
         [&](TreeViewHarness& t) {
             // With no pixel delta the notch counts as 30 points, so the scale is exp(30 / 100),
             // about 1.35. Zooming about the origin leaves the offset at zero.
             sendWheel(*t.view, {0, 0}, {}, {0, 120}, Qt::ControlModifier);
         },
         std::exp(0.3),
         {0, 0}},
        {"the wheel at scale 1 pans nothing",
         [&](TreeViewHarness& t) {
             sendWheel(*t.view, middle, {-40, -60}, {}, Qt::NoModifier);
         },
         1,
         {0, 0}},
        {"the wheel pans once zoomed",
         [&](TreeViewHarness& t) {
             // Zooming about the origin keeps the offset at zero, so the offset expected at the
             // end is the pan alone.
             sendWheel(*t.view, {0, 0}, {0, 70}, {}, Qt::ControlModifier);
             sendWheel(*t.view, middle, {-40, -60}, {}, Qt::NoModifier);
         },
         std::exp(0.7),
         {-40, -60}},
        {"double click at 1.005 counts as not zoomed and doubles",
         [&](TreeViewHarness& t) {
             // Leaves the scale just above 1, at 1.005. Doubling it about (1, 1) gives 2.01 and
             // moves the offset from 0 to 1 - 2 * 1 = -1 on both axes.
             nativeZoom(*t.view, {0, 0}, std::log(1.005));
             QTest::mouseDClick(t.view.get(), Qt::LeftButton, {}, {1, 1});
             t.clock.advance(110);
             t.clock.advance(120);
         },
         2.01,
         {-1, -1}},
        {"double click when zoomed returns to the whole tree",
         [&](TreeViewHarness& t) {
             QTest::mouseDClick(t.view.get(), Qt::LeftButton, {}, {3, 3});
             t.clock.advance(230);
             // Confirms that the first double click really zoomed in, or the second would have
             // nothing to undo. A failed ASSERT leaves only this lambda, so the checks after the
             // steps still run.
             ASSERT_NEAR(t.view->panZoom().scale(), 2, 1e-9);
             QTest::mouseDClick(t.view.get(), Qt::LeftButton, {}, {3, 3});
             t.clock.advance(230);
         },
         1,
         {0, 0}},
        {"a double click on a label opens it and does not zoom",
         [&](TreeViewHarness& t) {
             const QPoint label = t.labelCentre("w2");
             QTest::mouseClick(t.view.get(), Qt::LeftButton, {}, label);
             QTest::mouseDClick(t.view.get(), Qt::LeftButton, {}, label);
             t.clock.advance(230);
             // A single entry is expected although a click and a double click were sent, so the
             // pair must open the node only once.
             EXPECT_EQ(t.opened, std::vector<std::string>{"w2"});
         },
         1,
         {0, 0}},
        {"nor does it zoom into the tree that replaced the label",
         [&](TreeViewHarness& t) {
             // Read before the inputs change, as it stands for a pointer that stays put while the
             // tree under it is replaced.
             const QPoint label = t.labelCentre("music");
             QTest::mouseClick(t.view.get(), Qt::LeftButton, {}, label);
             // The topic opened: only its branch is shown, and nothing is left under the pointer.
             t.view->setInputs({.nodes = sampleGarden(), .parentID = "music"});
             ASSERT_FALSE(TreeRenderer::hitTest(t.view->moment(), t.view->panZoom(), label).has_value());
             QTest::mouseDClick(t.view.get(), Qt::LeftButton, {}, label);
             t.clock.advance(230);
         },
         1,
         {0, 0}},
        {"zooming out below 1 snaps the offset back",
         [&](TreeViewHarness& t) {
             sendWheel(*t.view, middle, {0, 100}, {}, Qt::ControlModifier);
             // The two turns together would give exp(1 - 3), about 0.14. The scale stops at 1
             // instead, and there the offset has to be zero.
             sendWheel(*t.view, middle, {0, -300}, {}, Qt::ControlModifier);
         },
         1,
         {0, 0}},
        {"a drag pans once zoomed",
         [&](TreeViewHarness& t) {
             sendWheel(*t.view, middle, {0, 100}, {}, Qt::ControlModifier);
             const QPointF before = t.view->panZoom().offset();
             drag(*t.view, middle, middle + QPoint(30, -20));
             t.view->setInputs({.nodes = sampleGarden()}); // the same number: nothing resets
             // Much stricter than the one point allowed after the steps: the pan equals the full
             // pointer travel, so the few points that tell a drag from a click are not lost.
             EXPECT_NEAR(t.view->panZoom().offset().x(), before.x() + 30, 1e-9);
         },
         std::numbers::e,
         {270 * (1 - std::numbers::e) + 30, 390 * (1 - std::numbers::e) - 20}},
        {"a touchpad zoom gesture multiplies by e^value",
         [&](TreeViewHarness& t) { nativeZoom(*t.view, middle, std::log(3.0)); },
         3,
         {270 * -2, 390 * -2}},
        {"while inactive the wheel and touchpad zoom pass through",
         [&](TreeViewHarness& t) {
             t.view->setActive(false);
             // False means the view did not accept the event. The gesture after it would have
             // multiplied the scale by e had it been taken.
             EXPECT_FALSE(sendWheel(*t.view, middle, {0, 100}, {}, Qt::ControlModifier));
             nativeZoom(*t.view, middle, 1.0);
         },
         1,
         {0, 0}},
        {"a new reset number brings back the whole tree at once",
         [&](TreeViewHarness& t) {
             sendWheel(*t.view, middle, {0, 100}, {}, Qt::ControlModifier);
             // The clock is not advanced after this, so the checks that follow see the whole tree
             // only if the reset skips any easing.
             t.view->setInputs({.nodes = sampleGarden(), .resetNonce = 1});
         },
         1,
         {0, 0}},
    };
    for (const Case& c : cases) {
        TreeViewHarness t;
        t.view->setInputs({.nodes = sampleGarden()});
        t.view->show();
        c.steps(t);
        EXPECT_NEAR(t.view->panZoom().scale(), c.scale, 1e-2) << c.name;
        EXPECT_NEAR(t.view->panZoom().offset().x(), c.offset.x(), 1) << c.name;
        EXPECT_NEAR(t.view->panZoom().offset().y(), c.offset.y(), 1) << c.name;
    }
}

TEST_F(TreeViewInteraction, TheDoubleClickZoomEasesOutOverItsDuration_WithManualClock) {
    // Away from every label (a point of (0, 0) would be the view's centre).
    QTest::mouseDClick(h.view.get(), Qt::LeftButton, {}, {2, 2});
    // The zoom has to ask the clock for frames; without them the scale would not move as time
    // passes.
    EXPECT_TRUE(h.clock.isRequested(h.view.get()));
    h.clock.advance(110);
    // Ease-out: past the halfway scale at half the time.
    EXPECT_GT(h.view->panZoom().scale(), 1.5);
    EXPECT_LT(h.view->panZoom().scale(), 2);
    // The two steps make 230 ms, past the end of the easing, so the scale must rest on exactly 2
    // and the request for frames be withdrawn.
    h.clock.advance(120);
    EXPECT_DOUBLE_EQ(h.view->panZoom().scale(), 2);
    EXPECT_FALSE(h.clock.isRunning()) << "a still view asks for no frames";
}

TEST_F(TreeViewInteraction, ALabelOrItsLeafOpensTheNodeButNotRightAfterADrag_WithManualClock) {
    QTest::mouseClick(h.view.get(), Qt::LeftButton, {}, h.labelCentre("w2"));
    const PlacedTreeNode& leaf = h.placed("f1");
    const QRectF target = TreeRenderer::leafTargetRect(h.view->scene().layout.fit, leaf);
    // The rectangle is used without toViewPoint, which works because nothing is zoomed yet: scale
    // 1 and offset 0 leave points unchanged.
    QTest::mouseClick(h.view.get(), Qt::LeftButton, {}, target.center().toPoint());
    EXPECT_EQ(h.opened, (std::vector<std::string>{"w2", "f1"}));

    // A wobble under 4 points is still a click.
    const QPoint label = h.labelCentre("r1");
    QTest::mousePress(h.view.get(), Qt::LeftButton, {}, label);
    // A move of (2, 2) is about 2.8 points long, within the 4 that a click allows.
    QTest::mouseMove(h.view.get(), label + QPoint(2, 2));
    QTest::mouseRelease(h.view.get(), Qt::LeftButton, {}, label + QPoint(2, 2));
    EXPECT_EQ(h.opened.back(), "r1");

    h.opened.clear();
    // The tree must be zoomed before a drag can pan it. Zooming about the label keeps that label
    // in place and within reach of the clicks below.
    sendWheel(*h.view, h.labelCentre("w2"), {0, 100}, {}, Qt::ControlModifier);
    drag(*h.view, {300, 300}, {320, 330});
    // The label is located again because the drag moved it. The clock has not advanced since the
    // release, so this press falls in the short wait after a drag, which the next 60 ms end.
    QTest::mouseClick(h.view.get(), Qt::LeftButton, {}, h.labelCentre("w2"));
    EXPECT_TRUE(h.opened.empty()) << "a press right after a drag opens nothing";
    h.clock.advance(60);
    QTest::mouseClick(h.view.get(), Qt::LeftButton, {}, h.labelCentre("w2"));
    EXPECT_EQ(h.opened, (std::vector<std::string>{"w2"}));

    // A drag that starts on a label pans and opens nothing.
    h.clock.advance(60);
    h.opened.clear();
    // Both end points are worked out before the drag starts, since the label moves along with the
    // pan.
    drag(*h.view, h.labelCentre("w2"), h.labelCentre("w2") + QPoint(-20, 10));
    EXPECT_TRUE(h.opened.empty());
}

TEST_F(TreeViewInteraction, HoverFollowsThePointerAndLeavingClearsIt) {
    QTest::mouseMove(h.view.get(), h.labelCentre("h2"));
    EXPECT_EQ(h.view->hoveredNodeID(), "h2");
    QTest::mouseMove(h.view.get(), {2, 2});
    EXPECT_EQ(h.view->hoveredNodeID(), std::nullopt);
    QTest::mouseMove(h.view.get(), h.labelCentre("m1"));
    // Sent directly, because the pointer has not really left the window; the label under it was
    // hovered just before.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(h.view.get(), &leave);
    EXPECT_EQ(h.view->hoveredNodeID(), std::nullopt);
}

TEST_F(TreeViewInteraction, AGrowthPlaysOnceOnTheClockAndIsNeverReplayed_WithManualClock) {
    // Kept so that the very same growth, with the same start time, can be given to the view again
    // at the end.
    const TreeGrowth growth = h.growthAtNow(true);
    h.view->setInputs({.nodes = sampleGarden(), .growth = growth});
    EXPECT_TRUE(h.view->isGrowing());
    EXPECT_TRUE(h.clock.isRequested(h.view.get()));
    // Read while the growth plays, because the schedule is dereferenced here and the value is
    // needed after the growth has finished.
    const double duration = h.view->scene().schedule->duration;
    // Mid-way the labels of the deepest level have not appeared.
    h.clock.advance(200);
    EXPECT_EQ(h.view->moment().labelProgress(h.placed("r1a")), 0);
    // The harness knows where the label will be even though its progress is still 0, so the click
    // lands in the right place and must still be refused.
    QTest::mouseClick(h.view.get(), Qt::LeftButton, {}, h.labelCentre("r1a"));
    EXPECT_TRUE(h.opened.empty()) << "a label not yet grown takes no press";
    // Steps at 60 frames a second. The cap of 1000 frames, nearly 17 seconds, makes a growth that
    // never ends fail the next check instead of hanging the test.
    while (h.view->isGrowing() && h.clock.framesDelivered < 1000) {
        h.clock.advance(1000.0 / 60);
    }
    EXPECT_FALSE(h.view->isGrowing());
    EXPECT_EQ(h.view->finishedGrowth(), growth.startedAt);
    // The 200 ms advanced earlier and the frames delivered must together cover the scheduled
    // duration, so a growth that stops early fails.
    EXPECT_GE(h.clock.framesDelivered * 1000.0 / 60 + 200, duration);
    EXPECT_FALSE(h.clock.isRunning());

    h.view->setInputs({.nodes = sampleGarden(), .growth = growth});
    EXPECT_FALSE(h.view->isGrowing()) << "the same growth again does not replay";
    // The clock has moved on since the first growth, so this one has a different start time and
    // counts as new.
    h.view->setInputs({.nodes = sampleGarden(), .growth = h.growthAtNow(true)});
    EXPECT_TRUE(h.view->isGrowing()) << "a new growth plays";
}

TEST_F(TreeViewInteraction, WithReduceMotionAGrowthShowsTheFinalTreeAtOnce_WithManualClock) {
    h.reduceMotion.setOn(true);
    h.view->setInputs({.nodes = sampleGarden(), .growth = h.growthAtNow(true)});
    // No time passes between the inputs and these checks, so the finished state has to come from
    // setInputs itself, with progress 1 for even a deep node.
    EXPECT_FALSE(h.view->isGrowing());
    EXPECT_FALSE(h.clock.isRunning());
    EXPECT_EQ(h.view->moment().leafProgress(h.placed("r1a")), 1);
    EXPECT_EQ(h.view->moment().labelProgress(h.placed("r1a")), 1);
}

TEST_F(TreeViewInteraction, AGrowthLongOverWhenShownIsFinishedAtOnce_WithManualClock) {
    const TreeGrowth growth = h.growthAtNow(true);
    // Hidden before the growth arrives, so none of it plays on screen. By the time the view is
    // shown, 10 seconds have passed since the start, and showing it must settle the growth without
    // another clock step.
    h.view->hide();
    h.view->setInputs({.nodes = sampleGarden(), .growth = growth});
    h.clock.advance(10000);
    h.view->show();
    EXPECT_FALSE(h.view->isGrowing());
    EXPECT_EQ(h.view->finishedGrowth(), growth.startedAt);
    EXPECT_FALSE(h.clock.isRunning());
}

// A tree too big to read whole: 12 topics of 20 insights each, and one conversation of three insights
// under a single topic.
std::vector<TreeNode> bigGarden() {
    std::vector<TreeNode> nodes;
    for (int t = 0; t < 12; ++t) {
        const std::string topic = "t" + std::to_string(t);
        nodes.push_back(treeNode(topic, "Topic number " + std::to_string(t), "root", "c0", true));
        for (int i = 0; i < 20; ++i) {
            // Picks "t7-0", "t7-1" and "t7-2", the three nodes the highlight test counts. The
            // other insights are spread over "c0" to "c4".
            const bool solo = t == 7 && i < 3;
            // Titles are numbered across all topics: "t3-4" is "An insight about something 64",
            // from 3 * 20 + 4, and belongs to "c4".
            nodes.push_back(treeNode(topic + "-" + std::to_string(i),
                                     "An insight about something " + std::to_string(t * 20 + i), topic,
                                     solo ? "solo" : "c" + std::to_string(i % 5)));
        }
    }
    return nodes;
}

void keyToWindow(QWidget& view, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Keys go to the widget with focus, as typed ones do, and to the view when nothing has focus.
    QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &view;
    QTest::keyClick(target, key, modifiers);
}

// Linux habits: Ctrl+plus, Ctrl+minus and Ctrl+0 zoom about the centre; Shift+wheel pans sideways.
TEST_F(TreeViewInteraction, KeysZoomAboutTheCentreAndShiftWheelPansSideways_WithManualClock) {
    // Qt gives keyboard focus to widgets of the active window, so the view's window is made active
    // before any key is sent.
    QApplication::setActiveWindow(h.view.get());
    const QPointF centre(270, 390);
    struct Step {
        Qt::Key key;
        double scale;
    };
    // Each step starts from the scale the last one left: 1.25, then 1.25 * 1.25 = 1.5625, back to
    // 1.25, then 1. The equals key zooms in just as plus does. At 1.25 the offset is (-67.5,
    // -97.5).
    for (const Step step : {Step{Qt::Key_Plus, 1.25}, Step{Qt::Key_Equal, 1.5625}, Step{Qt::Key_Minus, 1.25},
                            Step{Qt::Key_0, 1}}) {
        keyToWindow(*h.view, step.key, Qt::ControlModifier);
        h.clock.advance(230);
        EXPECT_NEAR(h.view->panZoom().scale(), step.scale, 1e-9) << step.key;
        EXPECT_NEAR(h.view->panZoom().offset().x(), centre.x() * (1 - step.scale), 1e-6) << step.key;
        EXPECT_NEAR(h.view->panZoom().offset().y(), centre.y() * (1 - step.scale), 1e-6) << step.key;
    }
    // Ctrl+0 has just returned the scale to 1, where the wheel pans nothing, so the tree is zoomed
    // again before the sideways pan is tried.
    keyToWindow(*h.view, Qt::Key_Plus, Qt::ControlModifier);
    h.clock.advance(230);
    const QPointF before = h.view->panZoom().offset();
    // A mouse wheel turned toward the user with Shift: the tree moves sideways, not up.
    sendWheel(*h.view, centre.toPoint(), {}, {0, -120}, Qt::ShiftModifier);
    EXPECT_NEAR(h.view->panZoom().offset().x(), before.x() - 30, 1e-9);
    EXPECT_NEAR(h.view->panZoom().offset().y(), before.y(), 1e-9);
    // While inactive (the reading view over it) the keys do nothing.
    h.view->setActive(false);
    keyToWindow(*h.view, Qt::Key_0, Qt::ControlModifier);
    h.clock.advance(230);
    // Ctrl+0 would have brought the scale back to 1, so 1.25 shows that the key was ignored.
    EXPECT_NEAR(h.view->panZoom().scale(), 1.25, 1e-9);
}

// Labels drawn below about 9 points show their whole title as a tooltip; readable ones do not.
TEST(TreeViewTooltip, TinyLabelsShowTheirTitle) {
    TreeViewHarness big;
    big.view->setInputs({.nodes = bigGarden()});
    big.view->show();
    TreeViewHarness small;
    small.view->setInputs({.nodes = sampleGarden()});
    small.view->show();
    struct Case {
        // A reference, since the harness cannot be copied; both harnesses live until the test
        // ends.
        TreeViewHarness& harness;
        const char* node;
        bool tooltip;
    };
    // The readable one first: a tooltip shown once lingers a moment after it is hidden.
    for (const Case& c : {Case{small, "w2", false}, Case{big, "t3-4", true}}) {
        const QPoint at = c.harness.labelCentre(c.node);
        ASSERT_EQ(c.harness.view->moment().drawn().nodes.empty(), false);
        // Sent directly, so the test does not wait for the delay after which Qt asks for a tooltip
        // on its own.
        QHelpEvent help(QEvent::ToolTip, at, c.harness.view->mapToGlobal(at));
        QApplication::sendEvent(c.harness.view.get(), &help);
        const std::string title = c.harness.placed(c.node).node->title;
        EXPECT_EQ(QToolTip::isVisible(), c.tooltip) << c.node;
        if (c.tooltip) {
            EXPECT_EQ(QToolTip::text(), QString::fromStdString(title));
        }
        QToolTip::hideText();
    }
}

// Highlighting a conversation whose labels are drawn too small eases to frame it at a readable size; a
// new reset number returns to the whole tree.
TEST(TreeViewHighlight, ASmallConversationIsFramedReadably_WithManualClock) {
    // Runs with and without motion. With reduced motion the clock is never advanced, so the
    // framing has to be complete as soon as the highlight is set.
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion);
        TreeViewHarness t;
        t.reduceMotion.setOn(reduceMotion);
        t.view->setInputs({.nodes = bigGarden()});
        t.view->show();
        // The fit must be below 0.5 for the highlight to have something to correct. With a fit of
        // 0.2, for example, the scale has to reach at least 2.5 to satisfy the readable size check
        // below.
        ASSERT_LT(t.view->scene().layout.fit * 18, 9) << "the whole tree is drawn too small to read";
        t.view->setInputs({.nodes = bigGarden(), .highlightedConversation = "solo"});
        if (!reduceMotion) {
            EXPECT_EQ(t.view->panZoom().scale(), 1) << "it eases";
            // The two steps give the easing 360 ms in all; the checks after them expect the final
            // framing.
            t.clock.advance(200);
            t.clock.advance(160);
        }
        const QRectF viewRect(QPointF(), QSizeF(t.view->size()));
        int shown = 0;
        for (const auto& button : t.view->allLabelButtons()) {
            if (button.node.conversation != "solo") {
                continue;
            }
            EXPECT_TRUE(viewRect.contains(button.rect)) << button.node.id;
            const double drawn = 18 * t.view->scene().layout.fit * t.view->panZoom().scale();
            // The small allowance absorbs rounding when the chosen scale lands exactly on the
            // limit.
            EXPECT_GE(drawn, 9 - 1e-9);
            ++shown;
        }
        // Guards the loop: if no label of the conversation were offered, the checks inside it
        // would never run and the test would pass on nothing.
        EXPECT_EQ(shown, 3);
        // These inputs also drop the highlight. The scale is checked without a clock step, so the
        // reset takes effect at once even when motion is allowed.
        t.view->setInputs({.nodes = bigGarden(), .resetNonce = 1});
        EXPECT_EQ(t.view->panZoom().scale(), 1);
    }
}

} // namespace
} // namespace wrenfal
