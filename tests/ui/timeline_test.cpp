// The timeline on the offscreen platform, its time driven by a manual frame clock (the fake of this
// suite), clicked and wheeled like a user would, and rendered to PNG.

#include "manual_frame_clock.h"
#include "paper/paper_text_button.h"
#include "paper/paper_theme.h"
#include "paper/reduce_motion.h"
#include "render_support.h"
#include "ui/timeline/timeline_view.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>

namespace wrenfal {
namespace {

using namespace timeline;

// The kinds differ in the data makeCall fills in, not in a stored tag: normal has an insight with
// an empty parents list, unrelated an insight with no parents value, and reflection a note with no
// insight.
enum class Kind { normal, unrelated, reflection };

TimelineCall makeCall(int n, Kind kind = Kind::normal) {
    TimelineCall call;
    call.conversation = "c" + std::to_string(n);
    char at[32];
    // The wrapped day and hour keep the date valid for the calls made here: n = 30 gives
    // 2024-03-03T06:05. Times stop rising with n after 27, so the tests identify a call by its id
    // or its place in the list.
    std::snprintf(at, sizeof at, "2024-03-%02dT%02d:05:00.000Z", 1 + n % 28, n % 24);
    call.at = at;
    InsightEntry insight{"i" + std::to_string(n), "title", "body", std::nullopt};
    // An empty parents list and a missing one are different: dotKind is expected to read the first
    // as normal and the second as unrelated.
    if (kind == Kind::normal) {
        insight.parents = std::vector<std::string>{};
    }
    if (kind == Kind::reflection) {
        call.reflection = "a note";
    } else {
        call.insights.push_back(insight);
    }
    return call;
}

std::vector<TimelineCall> makeCalls(int count) {
    std::vector<TimelineCall> calls;
    for (int n = 0; n < count; ++n) {
        // The first condition wins where both hold: 18 leaves 3 when divided by 5 and 4 when
        // divided by 7, and becomes unrelated. Five calls are enough to get every kind: 0 to 2 are
        // normal, 3 is unrelated and 4 is a reflection.
        calls.push_back(makeCall(n, n % 5 == 3   ? Kind::unrelated
                                    : n % 7 == 4 ? Kind::reflection
                                                 : Kind::normal));
    }
    return calls;
}

class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(540, 86);
        // A child of a hidden widget reports isVisible as false, so the visibility checks mean
        // something only once the view itself is shown.
        view.show();
    }

    // Stamps the growth with the manual clock's present time, so later advances count directly as
    // milliseconds into it. The order of the ids matters: later ones start later, and the last one
    // decides when the growth finishes.
    TreeGrowth growthOf(std::vector<std::string> ids) const {
        TreeGrowth growth;
        growth.startedAt = clock.now();
        growth.calls = std::move(ids);
        return growth;
    }

    QImage render(const QString& name) {
        const QImage image = renderOnPaper(view);
        keepRender(image, name);
        return image;
    }

    ManualFrameClock clock;
    ReduceMotion reduceMotion;
    int overviews = 0;
    std::vector<std::string> selections;
    // The view must stay the last member: it is built from the clock and the switch, and its
    // callbacks write to the two fields above. Reverse destruction then removes it before anything
    // it uses.
    WrenfalTimelineView view{clock, reduceMotion, [this] { ++overviews; },
                             [this](const TimelineCall& call) {
                                 selections.push_back(call.conversation);
                             }};
};

TEST(TimelineLayout, StrideAndDenseFollowTheSpacing) {
    struct Case {
        qreal spacing;
        bool dense;
        int stride;
    };
    // The expected stride is 62 divided by the spacing, rounded up: 62 / 40 = 1.55 gives 2 and 62
    // / 8 = 7.75 gives 8. At a spacing of 0.5 it is 62 rather than 124, as if the spacing counted
    // as 1.
    for (const Case c : {Case{78, false, 1}, Case{62, false, 1}, Case{61.9, true, 2}, Case{40, true, 2},
                         Case{8, true, 8}, Case{0.5, true, 62}}) {
        EXPECT_EQ(isDense(c.spacing), c.dense) << c.spacing;
        EXPECT_EQ(labelStride(c.spacing), c.stride) << c.spacing;
    }
    // Counted from the selected point in both directions.
    EXPECT_TRUE(isMajor(1, 5, 2));
    // Index 2 is three steps from 5 and index 6 is one step, neither a multiple of the stride 2,
    // while 1 and 9 are both four steps away.
    EXPECT_FALSE(isMajor(2, 5, 2));
    EXPECT_TRUE(isMajor(9, 5, 2));
    EXPECT_FALSE(isMajor(6, 5, 2));
}

TEST(TimelineLayout, SelectionFallsBackToTheLastCall) {
    const auto calls = makeCalls(4);
    EXPECT_EQ(selectedIndex(calls, std::string("c1")), 1u);
    EXPECT_EQ(selectedIndex(calls, std::nullopt), 3u);
    // An id that is not in the list counts as no selection, so the last index is returned. An
    // empty list has no last call and gives no index instead of 0.
    EXPECT_EQ(selectedIndex(calls, std::string("gone")), 3u);
    EXPECT_EQ(selectedIndex({}, std::nullopt), std::nullopt);
}

TEST(TimelineLayout, KindsOfDots) {
    EXPECT_EQ(dotKind(makeCall(0, Kind::normal)), DotKind::normal);
    EXPECT_EQ(dotKind(makeCall(0, Kind::unrelated)), DotKind::unrelated);
    EXPECT_EQ(dotKind(makeCall(0, Kind::reflection)), DotKind::reflection);
    // A reflection wins over insights on the tree.
    TimelineCall both = makeCall(0, Kind::normal);
    both.reflection = "note";
    EXPECT_EQ(dotKind(both), DotKind::reflection);
}

TEST(TimelineLayout, MaskFadeIsFourteenPointsAtMostATenth) {
    EXPECT_EQ(maskStops(1000), (MaskStops{0.014, 0.986}));
    // 14 / 100 would be 0.14, so the cap of a tenth applies. A width of 0 must give the same
    // capped stops rather than a division by zero.
    EXPECT_EQ(maskStops(100), (MaskStops{0.1, 0.9}));
    EXPECT_EQ(maskStops(0), (MaskStops{0.1, 0.9}));
}

TEST(TimelineLayout, GrowthLookAtItsMoments) {
    // The argument is milliseconds since the point's own start, and a negative one is a point
    // whose turn has not come. The look is complete at 1900, the same moment the growth tests
    // below wait for.
    EXPECT_EQ(growthLook(-300), (GrowthLook{0, 1, 17, 0, 0.2, 0}));
    const GrowthLook end = growthLook(1900);
    EXPECT_EQ(end, (GrowthLook{1, 0, 9, 1, 1, 1}));
    const GrowthLook middle = growthLook(875);
    EXPECT_DOUBLE_EQ(middle.ringFraction, 0.5);
    EXPECT_EQ(middle.labelOpacity, 0);
    EXPECT_EQ(middle.lineFraction, 1);
}

TEST_F(TimelineTest, EmptyIsTheHairlineAlone) {
    view.setModel({});
    EXPECT_EQ(view.sizeHint().height(), 38);
    EXPECT_FALSE(view.overviewButton().isVisible());
    EXPECT_FALSE(view.strip().isVisible());
    // The fixture made the view 86 high for a timeline with calls; the empty one asks for 38, and
    // the pixel rows below are measured at that height.
    view.resize(540, 38);
    const QImage image = render(QStringLiteral("timeline-empty-540"));
    // Faded at the ends, full in the middle.
    EXPECT_LT(colourDistance(image.pixel(270, 18), PaperTheme::timelineLine.rgb()), 3);
    EXPECT_LT(colourDistance(image.pixel(17, 18), PaperTheme::paper.rgb()), 3);
    EXPECT_EQ(inkedPixels(image, QRect(0, 20, 540, 18), 2), 0);
}

TEST_F(TimelineTest, SingleCallIsLabelledAndNotRinged) {
    view.setModel({{makeCall(1)}, std::nullopt, false, WrenfalLanguage::en, std::nullopt});
    EXPECT_EQ(view.sizeHint().height(), 86);
    const QImage image = render(QStringLiteral("timeline-single-540"));
    Strip& strip = view.strip();
    // columnCentreX is relative to the strip, while the image covers the whole view, so the
    // strip's own position has to be added.
    const int x = strip.x() + static_cast<int>(strip.columnCentreX(0));
    // Label under the dot, nothing where a ring would be.
    EXPECT_GT(inkedPixels(image, QRect(x - 20, 36, 40, 30), 60), 20);
    EXPECT_EQ(inkedPixels(image, QRect(x - 9, 10, 2, 4), 40), 0);

    // The same call as before, now chosen explicitly. Without a selection it is the fallback and
    // gets its label alone; naming it adds the ring, which inks the columns left of the dot.
    view.setModel({{makeCall(1)}, std::string("c1"), false, WrenfalLanguage::en, std::nullopt});
    const QImage ringed = render(QStringLiteral("timeline-single-selected-540"));
    EXPECT_GT(inkedPixels(ringed, QRect(x - 9, 10, 2, 18), 40), 0);
}

TEST_F(TimelineTest, PinchStopsAtItsLimits) {
    view.setModel({makeCalls(20), std::nullopt, false, WrenfalLanguage::zhCN, std::nullopt});
    Strip& strip = view.strip();
    EXPECT_EQ(strip.spacing(), 78);
    // 78 × 3 would be 234, so the spacing stops at 124.
    strip.pinchChanged(3);
    EXPECT_EQ(strip.spacing(), 124);
    strip.pinchChanged(0.5);
    EXPECT_EQ(strip.spacing(), 39); // still from the pinch's start
    strip.pinchEnded();
    strip.pinchChanged(0.01);
    // Ending the pinch made 39 the new starting point; 39 × 0.01 is far below the lower limit of
    // 8.
    EXPECT_EQ(strip.spacing(), 8);
    strip.pinchEnded();

    // 500 calls in a strip narrower than 500 × 8: the points may close up to fill it.
    view.setModel({makeCalls(500), std::nullopt, false, WrenfalLanguage::zhCN, std::nullopt});
    strip.pinchChanged(0.001);
    // At a spacing of 8 the 500 calls would need 4000 points, more than the strip has. The lower
    // limit becomes the strip's width divided by the count, so pinching out can show every call at
    // once.
    EXPECT_DOUBLE_EQ(strip.spacing(), strip.width() / 500.0);
    strip.pinchEnded();
}

TEST_F(TimelineTest, WheelScrollsSidewaysAndCtrlWheelPinches) {
    view.setModel({makeCalls(40), std::string("c0"), false, WrenfalLanguage::zhCN, std::nullopt});
    Strip& strip = view.strip();
    EXPECT_EQ(strip.scrollOffset(), 0);
    const QPointF at(100, 40);
    // The empty third argument is the pixel delta, so the strip has just the angle delta to go by.
    // One notch of 120 downwards moves the content by 60.
    QWheelEvent down(at, strip.mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&strip, &down);
    EXPECT_EQ(strip.scrollOffset(), 60);
    QWheelEvent zoomOut(at, strip.mapToGlobal(at), {}, {0, -240}, Qt::NoButton, Qt::ControlModifier,
                        Qt::NoScrollPhase, false);
    // Two notches with Ctrl held divide the spacing by 1.1 twice, hence 78 / 1.21, and the event
    // must not be taken as a scroll.
    QApplication::sendEvent(&strip, &zoomOut);
    EXPECT_DOUBLE_EQ(strip.spacing(), 78 / 1.21);
}

TEST_F(TimelineTest, ClicksReachTheCallbacks) {
    // The third field of the model marks the overview as open; it is what makes the button report
    // itself active at the end of the test.
    view.setModel({makeCalls(3), std::nullopt, true, WrenfalLanguage::zhCN, std::nullopt});
    const std::vector<PointButton*> buttons = view.strip().visibleButtons();
    ASSERT_EQ(buttons.size(), 3u);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_EQ(selections, std::vector<std::string>{"c1"});
    QTest::mouseClick(&view.overviewButton(), Qt::LeftButton);
    EXPECT_EQ(overviews, 1);
    EXPECT_EQ(view.overviewButton().accessibleName(), QStringLiteral("总树"));
    EXPECT_TRUE(view.overviewButton().isActive());
}

// A view above the timeline whose close button hides it, as the reading view's "×" does.
struct ClosingPanelAndTimeline {
    // The clock and the switch outlive the window, whose views hold on to them until they go.
    ManualFrameClock clock;
    ReduceMotion reduceMotion;
    QWidget window;
    // The window owns the panel and the timeline, and the panel owns its button, so none is
    // deleted by hand. The initialisers run in declaration order, which is why each parent stands
    // before its children.
    QWidget* panel = new QWidget(&window);
    PaperTextButton* close = new PaperTextButton(26, PaperTheme::ink, Qt::AlignCenter, QSize(44, 44), panel);
    WrenfalTimelineView* timeline = new WrenfalTimelineView(
        clock, reduceMotion, [] {}, [](const TimelineCall&) {}, &window);

    ClosingPanelAndTimeline() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(panel);
        layout->addWidget(timeline);
        close->setText(QStringLiteral("\u00D7"));
        // Hiding a panel that holds the focus makes Qt pass the focus along the tab chain, and
        // here that leads to the overview button. The cases below depend on this handover.
        QObject::connect(close, &QAbstractButton::clicked, panel, &QWidget::hide);
        timeline->setModel({makeCalls(3), std::nullopt, false, WrenfalLanguage::zhCN, std::nullopt});
        window.resize(540, 200);
        window.show();
        // Qt has a focus widget only in an active window; without this, hasFocus would stay false
        // in every case.
        QApplication::setActiveWindow(&window);
    }
};

TEST(TimelineFocus, TheOverviewButtonRingsOnlyForTheKeyboard) {
    const struct {
        const char* name;
        std::function<void(ClosingPanelAndTimeline&)> steps;
        bool ring;
    } cases[] = {
        {"closing the panel with the pointer hands the focus on without a ring",
         [](ClosingPanelAndTimeline& t) {
             t.close->setFocus(Qt::TabFocusReason);
             QTest::mouseClick(t.close, Qt::LeftButton);
         },
         false},
        {"closing it with Return hands the focus on without a ring either",
         [](ClosingPanelAndTimeline& t) {
             t.close->setFocus(Qt::TabFocusReason);
             QTest::keyClick(t.close, Qt::Key_Return);
         },
         false},
        {"Tab rings it",
         [](ClosingPanelAndTimeline& t) {
             t.close->setFocus(Qt::TabFocusReason);
             QTest::keyClick(t.close, Qt::Key_Tab);
         },
         true},
        {"a click after Tab takes the ring away",
         [](ClosingPanelAndTimeline& t) {
             t.close->setFocus(Qt::TabFocusReason);
             QTest::keyClick(t.close, Qt::Key_Tab);
             // The button already has the focus when it is clicked, so the ring has to go without
             // the focus moving.
             QTest::mouseClick(&t.timeline->overviewButton(), Qt::LeftButton);
         },
         false},
        {"Tab after the focus was handed on rings it",
         [](ClosingPanelAndTimeline& t) {
             t.close->setFocus(Qt::TabFocusReason);
             QTest::mouseClick(t.close, Qt::LeftButton);
             // The close button is hidden by now, so going back lands on some other widget. The
             // next line therefore asks for the focus widget instead of naming one, and Tab from
             // there returns to the overview button.
             QTest::keyClick(&t.timeline->overviewButton(), Qt::Key_Backtab, Qt::ShiftModifier);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
         },
         true},
    };
    for (const auto& c : cases) {
        // Each case needs its own window, because closing the panel leaves it hidden for whatever
        // runs next.
        ClosingPanelAndTimeline t;
        c.steps(t);
        OverviewButton& overview = t.timeline->overviewButton();
        ASSERT_TRUE(overview.hasFocus()) << c.name;
        EXPECT_EQ(overview.showsFocusRing(), c.ring) << c.name;
    }
}

TEST_F(TimelineTest, FirstShownCentresTheSelectionAtOnceAndSelectingScrollsQuickly) {
    view.setModel({makeCalls(40), std::string("c20"), false, WrenfalLanguage::zhCN, std::nullopt});
    Strip& strip = view.strip();
    const qreal middle = strip.width() / 2.0;
    EXPECT_DOUBLE_EQ(strip.columnCentreX(20), middle);

    view.setModel({makeCalls(40), std::string("c30"), false, WrenfalLanguage::zhCN, std::nullopt});
    // Unlike the first model, a changed selection moves nothing until the clock does, so c20 is
    // still in the middle. The scroll is under way at 100 ms and done at 200.
    EXPECT_DOUBLE_EQ(strip.columnCentreX(20), middle);
    clock.advance(100);
    EXPECT_GT(strip.columnCentreX(30), middle);
    EXPECT_LT(strip.columnCentreX(30), middle + 10 * 78);
    clock.advance(100);
    EXPECT_DOUBLE_EQ(strip.columnCentreX(30), middle);
    EXPECT_FALSE(strip.isAnimating());

    // Cleared: back to the last call.
    view.setModel({makeCalls(40), std::nullopt, false, WrenfalLanguage::zhCN, std::nullopt});
    clock.advance(200);
    // No content lies to the right of the last call, so the strip stops at its largest offset
    // instead of centring that call.
    EXPECT_EQ(strip.scrollOffset(), contentWidth(40, 78) - strip.width());
}

TEST_F(TimelineTest, GrowthAnimatesThenFinishesWithItsLastCall) {
    const auto calls = makeCalls(30);
    view.setModel({calls, std::nullopt, false, WrenfalLanguage::zhCN, std::nullopt});
    Strip& strip = view.strip();
    const qreal before = strip.scrollOffset();
    const TreeGrowth growth = growthOf({"c10", "c12"});
    view.setModel({calls, std::nullopt, false, WrenfalLanguage::zhCN, growth});
    EXPECT_NE(strip.activeGrowth(), nullptr);
    EXPECT_TRUE(strip.isAnimating());
    clock.advance(300);
    // With nothing selected the strip stood at its right end, so travelling to c12 lowers the
    // offset.
    EXPECT_LT(strip.scrollOffset(), before); // on its way to c12
    render(QStringLiteral("timeline-growth-540"));
    clock.advance(2099); // c12 starts at 500 ms: 1899 ms in
    EXPECT_EQ(strip.finishedGrowth(), std::nullopt);
    clock.advance(1);
    // The growth ends when its last point is 1900 ms old: 300 + 2099 + 1 = 2400, less the 500 that
    // c12 waits. It is reported by its start time, which tells the owner which growth is over.
    EXPECT_EQ(strip.finishedGrowth(), growth.startedAt);
    EXPECT_EQ(strip.activeGrowth(), nullptr);
    EXPECT_FALSE(strip.isAnimating());
    EXPECT_DOUBLE_EQ(strip.columnCentreX(12), strip.width() / 2.0);
}

TEST_F(TimelineTest, GrowthWhoseLastCallIsAbsentPlaysButNeverFinishes) {
    const auto calls = makeCalls(5);
    // The last id decides the finish, and no call has it. After 2000 ms c3 is past its 1900, so
    // the animation can stop, yet the growth stays active and unreported.
    view.setModel({calls, std::nullopt, false, WrenfalLanguage::zhCN, growthOf({"c3", "gone"})});
    Strip& strip = view.strip();
    EXPECT_TRUE(strip.isAnimating());
    clock.advance(1000);
    clock.advance(1000);
    EXPECT_FALSE(strip.isAnimating()); // c3 has grown; nothing moves any more
    EXPECT_EQ(strip.finishedGrowth(), std::nullopt);
    EXPECT_NE(strip.activeGrowth(), nullptr);
}

TEST_F(TimelineTest, GrowthWhileSelectedDoesNotScroll) {
    const auto calls = makeCalls(30);
    view.setModel({calls, std::string("c2"), false, WrenfalLanguage::zhCN, std::nullopt});
    Strip& strip = view.strip();
    const qreal before = strip.scrollOffset();
    view.setModel({calls, std::string("c2"), false, WrenfalLanguage::zhCN, growthOf({"c3", "c4", "c29"})});
    EXPECT_TRUE(strip.isAnimating());
    clock.advance(700);
    // A selection takes precedence over the growth: the points still animate, but the strip must
    // not leave c2 to follow them.
    EXPECT_EQ(strip.scrollOffset(), before);
    render(QStringLiteral("timeline-growth-700-540"));
    clock.advance(700);
    render(QStringLiteral("timeline-growth-1400-540"));
}

TEST_F(TimelineTest, ReduceMotionShowsNewCallsAtOnceAndJumps) {
    reduceMotion.setOn(true);
    const auto calls = makeCalls(30);
    view.setModel({calls, std::string("c2"), false, WrenfalLanguage::zhCN, std::nullopt});
    Strip& strip = view.strip();
    view.setModel({calls, std::nullopt, false, WrenfalLanguage::zhCN, growthOf({"c5"})});
    // With motion reduced the growth is never taken up as active, and c5 is centred within
    // setModel, before the clock has advanced.
    EXPECT_EQ(strip.activeGrowth(), nullptr);
    // Clearing the selection still animates its short scroll; the growth's scroll jumps, and wins.
    EXPECT_DOUBLE_EQ(strip.columnCentreX(5), strip.width() / 2.0);
}

TEST_F(TimelineTest, RendersAtBothWidths) {
    for (const int width : {540, 1000}) {
        view.resize(width, 86);
        for (const qreal spacing : {78.0, 40.0}) {
            // Clearing the model first makes the next one count as shown for the first time, so
            // c14 is centred at once and no scroll is running when the image is taken.
            view.setModel({});
            view.setModel({makeCalls(30), std::string("c14"), false, WrenfalLanguage::zhCN, std::nullopt});
            // Dividing by the present spacing reaches the wanted one from wherever the previous
            // round left it: from 78, the factor for 40 is 40 / 78.
            view.strip().pinchChanged(spacing / view.strip().spacing());
            view.strip().pinchEnded();
            const QImage image =
                render(QStringLiteral("timeline-%1-%2").arg(width).arg(static_cast<int>(spacing)));
            EXPECT_EQ(view.strip().spacing(), spacing);
            // The strip fades out at its edges: no label inked at its very end.
            const Strip& strip = view.strip();
            EXPECT_EQ(inkedPixels(image, QRect(strip.x() + strip.width() - 1, 26, 1, 60), 16), 0);
        }
    }
}

// Return on a point selects it and the strip centres it; the buttons are reused as the strip scrolls, and
// the focus stays with the point, so a second Return selects the same conversation.
TEST_F(TimelineTest, KeyboardFocusFollowsThePointAsTheStripScrolls) {
    const auto calls = makeCalls(40);
    view.setModel({calls, std::nullopt, false, WrenfalLanguage::zhCN, std::nullopt});
    QApplication::setActiveWindow(&view);
    Strip& strip = view.strip();
    const std::vector<PointButton*> buttons = strip.visibleButtons();
    ASSERT_GE(buttons.size(), 3u);
    PointButton* leftmost = buttons.front();
    // The index is copied now because the button is reused for other points once the strip
    // scrolls, and its own index may change.
    const std::size_t point = leftmost->index;
    leftmost->setFocus(Qt::TabFocusReason);
    for (int press = 0; press < 2; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(selections.size(), static_cast<std::size_t>(press + 1));
        EXPECT_EQ(selections.back(), calls[point].conversation) << "press " << press;
        // The owner hands the selection back, as the garden does from the store.
        view.setModel({calls, selections.back(), false, WrenfalLanguage::zhCN, std::nullopt});
        clock.advance(100);
        // Together 250 ms, longer than the 200 ms a selection scroll takes, so the strip has come
        // to rest before it is measured.
        clock.advance(150);
        EXPECT_DOUBLE_EQ(strip.columnCentreX(point), strip.width() / 2.0);
        auto* focused = dynamic_cast<PointButton*>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->index, point);
        // Widget geometry is in whole pixels while the column centre is fractional, hence the
        // tolerance of 1.
        EXPECT_NEAR(focused->geometry().center().x(), strip.width() / 2.0, 1) << "the button is on its point";
    }
    // Tab goes on to the point to its right.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto* after = dynamic_cast<PointButton*>(QApplication::focusWidget());
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->index, point + 1);
}

// Narrowing the window, or pinching in and back out, keeps the selected point (with nothing selected, the
// newest) in view.
TEST_F(TimelineTest, NarrowingOrPinchingKeepsTheSelectedPointInView) {
    const auto calls = makeCalls(40);
    Strip& strip = view.strip();
    const auto inView = [&](std::size_t index) {
        return strip.columnCentreX(index) >= 0 && strip.columnCentreX(index) <= strip.width();
    };
    // anchor is the index that has to stay in view: the selected call, or 39, the newest of the
    // 40, when nothing is selected.
    struct Case {
        const char* name;
        std::optional<std::string> selected;
        std::size_t anchor;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"narrowing with a selection", std::string("c30"), 30,
         [&] {
             view.resize(220, 86);
         }},
        {"narrowing with the newest in view", std::nullopt, 39,
         [&] {
             view.resize(220, 86);
         }},
        {"pinching in and out again", std::nullopt, 39,
         [&] {
             // Both factors count from the spacing at the pinch's start: 78 × 0.4 = 31.2, then 78
             // × 1.6 = 124.8, held at 124. The newest point has to survive both steps, not just
             // the final spacing.
             strip.pinchChanged(0.4);
             strip.pinchChanged(1.6);
             strip.pinchEnded();
         }},
    };
    for (const Case& c : cases) {
        view.resize(540, 86);
        // Emptying the model drops the scroll position of the case before, so each case starts
        // from a freshly placed strip.
        view.setModel({});
        view.setModel({calls, c.selected, false, WrenfalLanguage::zhCN, std::nullopt});
        clock.advance(300);
        // A selection off the middle, as a wheel might have left it; the newest stands at the right end.
        if (c.selected) {
            // One notch upwards scrolls back by 60 and pushes the centred c30 that far right of
            // the middle.
            QWheelEvent wheel(QPointF(50, 40), strip.mapToGlobal(QPointF(50, 40)), {}, {0, 120}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&strip, &wheel);
        }
        ASSERT_TRUE(inView(c.anchor)) << c.name;
        // Starting right of the middle gives the narrowing cases their force: with an unchanged
        // offset, the point would fall beyond the new right edge.
        ASSERT_GT(strip.columnCentreX(c.anchor), strip.width() / 2) << c.name;
        c.change();
        EXPECT_TRUE(inView(c.anchor))
            << c.name << ": at " << strip.columnCentreX(c.anchor) << " of " << strip.width();
    }
    // A point the user has scrolled away from stays out of view.
    view.resize(540, 86);
    view.setModel({});
    view.setModel({calls, std::string("c30"), false, WrenfalLanguage::zhCN, std::nullopt});
    // Twenty notches at 60 each move c30 1200 points to the right, more than twice the width of
    // the view.
    QWheelEvent away(QPointF(50, 40), strip.mapToGlobal(QPointF(50, 40)), {}, {0, 120 * 20}, Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&strip, &away);
    ASSERT_FALSE(inView(30));
    // Keeping a point in view applies to one that was visible before the change, so this resize
    // must not pull c30 back.
    view.resize(300, 86);
    EXPECT_FALSE(inView(30));
}

// A catch-up of 300 conversations: every point has grown within about three seconds.
TEST_F(TimelineTest, ACatchUpOfManyPointsGrowsWithinThreeSeconds) {
    const auto calls = makeCalls(300);
    std::vector<std::string> ids;
    for (const TimelineCall& call : calls) {
        ids.push_back(call.conversation);
    }
    // Starting the points 500 ms apart, as with two of them, would put the last one at 299 × 500 =
    // 149500 ms. To be done by 3000 with 1900 of its own growth, it has to start by 1100, so the
    // gaps must shrink as the list grows.
    const TreeGrowth growth = growthOf(ids);
    view.setModel({calls, std::nullopt, false, WrenfalLanguage::zhCN, growth});
    Strip& strip = view.strip();
    ASSERT_TRUE(strip.isAnimating());
    for (int i = 0; i < 30; ++i) {
        clock.advance(100);
    }
    EXPECT_EQ(strip.finishedGrowth(), growth.startedAt);
    EXPECT_FALSE(strip.isAnimating());
}

} // namespace
} // namespace wrenfal
