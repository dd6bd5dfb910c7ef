/*
 * Drives the garden screen through a real store, library and root window: a test writes reviewed
 * conversations to the library, starts a store over them, shows the root, and then clicks or types
 * as a user would. The store holds the selection, the open piece and the current growth, and the
 * tree, timeline, branch button and reading view are checked against it. Growth and scrolling
 * follow a manual clock, so a test advances it before measuring, and it flushes posted events
 * after an action before it looks at the widgets. The helpers work on the fixture's present store
 * and root, so both must exist before the helpers that look at the screen are used.
 */
#include "paper/paper_label.h"
#include "paper/paper_text_button.h"
#include "render_support.h"
#include "shell_fixture.h"
#include "tree/view/thought_tree_view.h"
#include "tree/view/tree_renderer.h"
#include "ui/footer_view.h"
#include "ui/garden_view.h"
#include "ui/reading/delete_confirmation.h"
#include "ui/reading/reading_view.h"
#include "ui/reading/transcript_text.h"
#include "ui/talk_button.h"
#include "ui/timeline/timeline_layout.h"
#include "ui/timeline/timeline_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace wrenfal::testing {
namespace {

constexpr int inkThreshold = 60;

// Without parents (std::nullopt) an insight belongs to its conversation but gets no place on the
// tree; c20-c below is such a one, and the stepper still reaches it.
InsightEntry insight(std::string id, std::string title, std::string body,
                     std::optional<std::vector<std::string>> parents) {
    return InsightEntry{std::move(id), std::move(title), std::move(body), std::move(parents)};
}

// Three reviewed conversations: two topics with insights from the first two (one of the second's grows
// from one of the first's, one is off the tree), and a third that left only a note.
class GardenTest : public ShellTest {
protected:
    static constexpr const char* first = "call-0010";
    static constexpr const char* second = "call-0020";
    static constexpr const char* noted = "call-0030";

    // Adds the call first, since its id is what the review is appended under. The minute ends up
    // in both: 10 gives call-0010 and a review time of 00:10:50, so it must be below 60 and
    // distinct within a test. ASSERT leaves just this helper, so the calling test runs on after a
    // failure.
    void addReviewed(int minute, CallReview review) {
        const std::string id = addCall(minute, 2, true, false);
        review.at = u"2024-03-01T00:%1:50.000Z"_s.arg(minute, 2, 10, QChar(u'0')).toStdString();
        ASSERT_TRUE(library().append(review, id).ok());
    }

    // Writes the library once; later calls start a new store over it.
    WrenfalStore& richStore() {
        // The library outlives the store within a test, so this check keeps a second call from
        // adding the same three conversations again.
        if (library().calls().empty()) {
            writeRichLibrary();
        }
        return startedStore();
    }

    // Six nodes result: the topics garden and roses, and the insights c10-a, c10-b, c20-a and
    // c20-b. c20-c has no parents and the third conversation has just a reflection, so neither
    // adds a node, though all three conversations get a timeline point. The tests count on these
    // numbers, so a change here has to be followed there.
    void writeRichLibrary() {
        saveName("Ada");
        CallReview one;
        one.topics = std::vector<CallReview::Topic>{{"garden", "花园", "root"}, {"roses", "玫瑰", "garden"}};
        one.insights = {insight("c10-a", "每年春天都回到玫瑰", "说起玫瑰时，声音变得很轻。", {{"roses"}}),
                        insight("c10-b", "Frost takes what it wants", "And you let it.", {{"garden"}})};
        addReviewed(10, one);
        CallReview two;
        two.insights = {
            insight("c20-a", "修剪是为了开更多的花",
                    "你说剪掉枝条的时候总有些不舍。\\n\\n可是第二年，剪过的地方开得最盛。",
                    {{"roses", "c10-a"}}),
            insight("c20-b", "记下每次开花的日子", "一本小小的花历。", {{"roses"}}),
            insight("c20-c", "A thought off the tree", "Not every thought needs a branch.", std::nullopt)};
        addReviewed(20, two);
        CallReview three;
        three.reflection = "今天你说得很少，但每一句都很重。";
        addReviewed(30, three);
    }

    GardenView& garden() {
        auto* view = dynamic_cast<GardenView*>(root().screenWidget());
        EXPECT_NE(view, nullptr);
        return *view;
    }

    // Lets the tree's and the timeline's growth play out.
    void settleGrowth() {
        for (int i = 0; i < 12; ++i) {
            clock_.advance(1000);
        }
        flush();
    }

    // The id has to be in the store's present tree. The result refers into that tree, so use it
    // before anything that may replace the tree, such as a refresh.
    const TreeNode& node(const std::string& id) {
        const auto& nodes = store().tree()->nodes;
        return *std::find_if(nodes.begin(), nodes.end(), [&](const TreeNode& n) { return n.id == id; });
    }

    // Where a node's label is drawn in the tree view now.
    QPoint labelCentre(const std::string& id) {
        const ThoughtTreeView& tree = garden().treeView();
        const TreeMoment moment = tree.moment();
        const auto& nodes = moment.drawn().nodes;
        const auto placed = std::find_if(nodes.begin(), nodes.end(),
                                         [&](const PlacedTreeNode& p) { return p.node->id == id; });
        EXPECT_NE(placed, nodes.end()) << id << " is on the tree";
        const QPointF centre = TreeRenderer::labelRect(moment, *placed).center();
        // Label positions are in tree coordinates; zoom comes first, then pan. With scale 2 and
        // offset (10, 20), a centre at (100, 50) lands on (210, 120).
        return (centre * tree.panZoom().scale() + tree.panZoom().offset()).toPoint();
    }

    void clickTree(const std::string& id) {
        QTest::mouseClick(&garden().treeView(), Qt::LeftButton, {}, labelCentre(id));
        flush();
    }

    // The store gives the index and the strip gives the button with that index, so both must
    // describe the same timeline. The search covers the buttons in view; a point scrolled out of
    // the strip ends in a failure rather than a click.
    void clickTimelinePoint(const std::string& conversation) {
        const auto& calls = store().tree()->timeline;
        const auto at = std::find_if(calls.begin(), calls.end(),
                                     [&](const TimelineCall& c) { return c.conversation == conversation; });
        ASSERT_NE(at, calls.end());
        const auto index = static_cast<std::size_t>(at - calls.begin());
        for (timeline::PointButton* button : garden().timeline().strip().visibleButtons()) {
            if (button->index == index) {
                button->click();
                flush();
                return;
            }
        }
        FAIL() << conversation << " has no point in view";
    }

    // A miss is recorded and returned as null, so callers assert the pointer before they use it.
    QAbstractButton* readingButton(const QString& name) {
        for (auto* button : garden().readingView().findChildren<QAbstractButton*>()) {
            if (button->accessibleName() == name) {
                return button;
            }
        }
        ADD_FAILURE() << "no button " << name.toStdString();
        return nullptr;
    }

    // The garden's numbers at this window height.
    void checkPlacement(QSize size) {
        // Recomputes the layout from the window height h and the garden's own height g, downwards
        // for title and tree, then upwards from the timeline. A window 650 high or less is
        // compact: at 540 the gap is 6, at 780 it is 0.05 * 780 - 8 = 31. The tree area then
        // starts near 31 + 44 + 7.8 = 82.8.
        GardenView& view = garden();
        const GardenPlacement where = view.placement();
        const qreal h = size.height();
        const qreal g = view.height();
        const bool compact = h <= 650;
        const qreal gap = compact ? 6 : std::max(0.05 * h - 8, 6.0);
        EXPECT_EQ(where.title, QRectF(0, gap, view.width(), 44));
        EXPECT_NEAR(where.treeArea.top(), gap + 44 + std::max(0.01 * h, 4.0), 1);
        // QRect::bottom() is the last row inside, one less than top plus height, hence the + 1
        // here and below.
        EXPECT_NEAR(where.timeline.bottom() + 1, g - 0.005 * g, 1);
        const QWidget& readingOrTree =
            view.readingView().isVisible() ? static_cast<QWidget&>(view.readingView()) : view.treeView();
        EXPECT_EQ(readingOrTree.geometry(), where.treeArea);
        const qreal spaced = where.timeline.top() - (compact ? 5 : 0.028 * g);
        // This is the row where the next piece up must end. It starts a little above the timeline,
        // moves above the origin line when that shows, and then bounds the branch button or, if
        // that is hidden, the tree area.
        int above = static_cast<int>(std::floor(spaced));
        if (view.originLine().isVisible()) {
            EXPECT_NEAR(where.origin.bottom() + 1, spaced, 1);
            above = where.origin.top() - 2;
        }
        if (view.branchButton().isVisible()) {
            EXPECT_EQ(where.branch.bottom() + 1, above);
            EXPECT_GE(where.branch.height(), 48);
            EXPECT_EQ(where.treeArea.bottom() + 1, where.branch.top());
        } else if (view.originLine().isVisible()) {
            EXPECT_EQ(where.treeArea.bottom() + 1, above);
        }
        EXPECT_EQ(view.timeline().geometry(), where.timeline);
    }
};

// Each state of the screen at the three window sizes, rendered and measured.
TEST_F(GardenTest, EveryStateAtThreeWindowSizes) {
    struct State {
        const char* name;
        bool rich; // the three conversations, else no snapshot at all
        std::function<void()> arrange;
        bool reading;
        QString branch;
        QString notice;
    };
    // The offline state stops the service and nothing starts it again, so it has to stay last.
    // timeline[1] in the highlighted state is the middle one of the three conversations,
    // call-0020.
    const State states[] = {
        {"empty", false, [] {}, false, QString(), QString()},
        {"highlighted", true, [this] { store().selectTimelinePoint(store().tree()->timeline[1]); }, false,
         u"Ada"_s, QString()},
        {"topic", true, [this] { store().openNode(node("roses")); }, false, u"玫瑰"_s, QString()},
        {"insight", true, [this] { store().show(second, "c20-a"); }, true, QString(), QString()},
        {"reflection", true, [this] { store().show(noted, std::nullopt); }, true, QString(), QString()},
        {"offline", true,
         [this] {
             service_.stop();
             refresh();
         },
         false, u"Ada"_s, u"连不上 Wrenfal，可以先看看从前的谈话"_s},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        ASSERT_LE(library().calls().size(), 3U);
        // The root's widgets use the store, so the root goes first. The library stays, and the
        // assertion above checks that no state has added a conversation to it.
        root_.reset();
        store_.reset();
        settle();
        if (state.rich) {
            richStore();
        } else {
            makeStore().setScreen(WrenfalScreen::garden());
        }
        showRoot({540, 780});
        settleGrowth();
        state.arrange();
        flush();
        for (const QSize size : {QSize(540, 780), QSize(380, 540), QSize(1000, 800)}) {
            SCOPED_TRACE(size.width());
            root().resize(size);
            flush();
            settleGrowth();
            ASSERT_EQ(root().shownScreen(), WrenfalScreen::garden());
            GardenView& view = garden();
            const QImage image = root().grab().toImage();
            keepRender(
                image,
                u"garden_%1_%2x%3"_s.arg(QLatin1StringView(state.name)).arg(size.width()).arg(size.height()));
            checkPlacement(size);

            EXPECT_EQ(view.readingView().isVisible(), state.reading);
            EXPECT_EQ(view.treeView().isVisible(), !state.reading);
            EXPECT_EQ(view.branchButton().isVisible(), !state.reading);
            if (!state.reading) {
                EXPECT_EQ(view.branchButton().text(), state.branch);
            }
            EXPECT_EQ(view.originLine().isVisible(), state.rich);
            EXPECT_EQ(root().footer().isVisible(), true);
            // The picture is of the whole root, while the placement is in the garden's
            // coordinates; adding the garden's position brings them together.
            const QRect title = view.placement().title.translated(view.pos()).toRect();
            EXPECT_GT(inkedPixels(image, title, inkThreshold), 100) << "the title is drawn";
            const QRect area = view.placement().treeArea.translated(view.pos());
            EXPECT_GT(inkedPixels(image, area, inkThreshold), 300) << "the tree or the article is drawn";
            if (!state.notice.isEmpty()) {
                EXPECT_EQ(store().noticeKey(), state.notice);
            }
        }
    }
}

TEST_F(GardenTest, HighlightedNodesAndANarrowedTopicChangeWhatTheTreeDraws) {
    richStore();
    showRoot({540, 780});
    settleGrowth();
    const ThoughtTreeView& tree = garden().treeView();
    ASSERT_EQ(store().tree()->nodes.size(), 6U);
    const std::size_t whole = tree.scene().layout.nodes.size();
    ASSERT_GE(whole, 6U) << "both topics and the five insights on the tree";

    clickTimelinePoint(second);
    EXPECT_EQ(store().highlighted(), second);
    // The second conversation has three insights, but c20-c is off the tree and so has no label to
    // underline.
    const auto underlined = std::count_if(tree.scene().labels.begin(), tree.scene().labels.end(),
                                          [](const TreeLabel& label) { return label.underlined != nullptr; });
    EXPECT_EQ(underlined, 2) << "the second conversation's two insights on the tree";

    clickTree("roses");
    EXPECT_EQ(store().topic(), "roses");
    EXPECT_EQ(store().highlighted(), std::nullopt);
    EXPECT_LT(tree.scene().layout.nodes.size(), whole);
    EXPECT_EQ(garden().branchButton().text(), u"玫瑰"_s);

    garden().branchButton().click();
    flush();
    EXPECT_EQ(store().topic(), std::nullopt);
    EXPECT_EQ(tree.scene().layout.nodes.size(), whole);
    EXPECT_EQ(garden().branchButton().text(), u"Ada"_s);
    EXPECT_TRUE(store().isOverviewActive());
    EXPECT_TRUE(garden().timeline().overviewButton().isActive());
}

// The whole way through the screen with clicks: timeline point, highlighted node, stepper, close,
// and continuing from the open insight.
TEST_F(GardenTest, ReadingFromTheTreeAndContinuingFromTheOpenInsight) {
    richStore();
    showRoot({540, 780});
    settleGrowth();

    // A note-only conversation opens straight in the reading view.
    clickTimelinePoint(noted);
    EXPECT_EQ(store().focus(), noted);
    EXPECT_TRUE(garden().readingView().isVisible());
    EXPECT_FALSE(garden().treeView().isVisible());
    EXPECT_FALSE(garden().branchButton().isVisible());
    garden().readingView().closeButton().click();
    flush();
    EXPECT_EQ(store().focus(), std::nullopt);
    EXPECT_TRUE(garden().treeView().isVisible());

    clickTimelinePoint(second);
    ASSERT_EQ(store().highlighted(), second);
    clickTree("c20-a");
    EXPECT_EQ(store().focus(), second);
    EXPECT_EQ(store().opened(), "c20-a");
    EXPECT_TRUE(garden().readingView().isVisible());
    EXPECT_EQ(root().footer().talkButton().text(), u"接着聊"_s);

    QAbstractButton* next = readingButton(u"下一篇"_s);
    ASSERT_NE(next, nullptr);
    next->click();
    flush();
    EXPECT_EQ(store().opened(), "c20-b");
    // Looked up after the step forward, since paging rebuilds the article and a button found
    // earlier may be gone.
    QAbstractButton* previous = readingButton(u"上一篇"_s);
    ASSERT_NE(previous, nullptr);
    previous->click();
    flush();
    EXPECT_EQ(store().opened(), "c20-a");

    // "接着聊": the new call's opening line continues from the open insight.
    root().footer().talkButton().click();
    ASSERT_TRUE(spinUntil([&] { return store().screen() == WrenfalScreen::voice(); }));
    // The voice screen shows that the call has begun. Its id is taken from the request made for
    // it, and the library record under that id must carry the conversation and the insight that
    // were open.
    const std::string conversation = calls_.last().request.conversation;
    const std::vector<CallRecord> records = library().calls();
    const auto record = std::find_if(records.begin(), records.end(),
                                     [&](const CallRecord& r) { return r.conversation == conversation; });
    ASSERT_NE(record, records.end());
    EXPECT_EQ(record->focus, (CallFocus{"continue", second, "c20-a"}));
}

TEST_F(GardenTest, TheTreeGrowsInStepWithTheTimelineFromTheSameGrowth) {
    richStore();
    showRoot({540, 780});
    // The clock stays behind the next growth's start, so that the test can step through it.
    // A new reviewed conversation arrives with a refresh: its point and its branch grow.
    CallReview review;
    review.insights = {insight("c40-a", "新的一枝", "刚长出来。", {{"garden"}})};
    addReviewed(40, review);
    refresh();
    flush();
    const std::optional<TreeGrowth>& growth = store().treeGrowth();
    ASSERT_TRUE(growth.has_value());
    ASSERT_EQ(growth->calls, std::vector<std::string>{"call-0040"});
    ThoughtTreeView& tree = garden().treeView();
    timeline::Strip& strip = garden().timeline().strip();
    EXPECT_TRUE(tree.isGrowing());
    ASSERT_NE(strip.activeGrowth(), nullptr);
    // Both views must start from the same instant; if each took its own time from the clock, the
    // branch could drift from its point.
    EXPECT_EQ(strip.activeGrowth()->startedAt, growth->startedAt);
    clock_.advanceTo(growth->startedAt);
    // The point takes 1900 ms; the branch starts 1300 ms after the point and takes longer.
    for (int i = 0; i < 20; ++i) {
        clock_.advance(100);
    }
    EXPECT_EQ(strip.finishedGrowth(), growth->startedAt);
    EXPECT_TRUE(tree.isGrowing());
    settleGrowth();
    EXPECT_EQ(tree.finishedGrowth(), growth->startedAt);
    EXPECT_FALSE(tree.isGrowing());
}

// Keys go where the focus is, as they do in the window.
void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // With no focused widget the key goes to the active window, so the tests activate the root
    // before they press keys.
    QWidget* focused =
        QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, key, modifiers);
    QCoreApplication::sendPostedEvents();
    // Qt holds back deleteLater() until an event loop gets to it; asking for deferred deletes by
    // type makes them happen now, so discarded widgets are gone before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString focusedName() {
    const auto* button = qobject_cast<const QAbstractButton*>(QApplication::focusWidget());
    if (button == nullptr) {
        return u"(not a button)"_s;
    }
    return button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
}

// Paging with the keyboard: Return on the stepper or on a link rebuilds the article, and the focus stays
// on the control that was used; it never falls to the talk button, whose Return would start a call.
TEST_F(GardenTest, ReturnOnTheStepperOrALinkKeepsTheFocusThere) {
    richStore();
    showRoot({540, 780});
    settleGrowth();
    QApplication::setActiveWindow(&root());
    store().show(second, "c20-a");
    flush();
    ASSERT_TRUE(garden().readingView().isVisible());
    QAbstractButton* next = readingButton(u"下一篇"_s);
    ASSERT_NE(next, nullptr);
    next->setFocus(Qt::TabFocusReason);

    // The steps run from c20-a: forward to c20-b, forward to c20-c, then back to c20-b. The
    // stepper thus visits c20-c too, though it has no node. A press goes to whatever held the
    // focus after the one before, so one wrong focus upsets the rest.
    struct Step {
        const char* opened;
        QString focused;
    };
    // At the last insight "›" is disabled, and "‹" next to it takes the focus.
    for (const Step& step :
         {Step{"c20-b", u"下一篇"_s}, Step{"c20-c", u"上一篇"_s}, Step{"c20-b", u"上一篇"_s}}) {
        pressKey(Qt::Key_Return);
        EXPECT_EQ(store().opened(), step.opened);
        EXPECT_EQ(focusedName(), step.focused) << step.opened;
    }
    EXPECT_EQ(store().screen(), WrenfalScreen::garden());

    // A link to the insight this one grew from: the new article's link back holds the focus.
    store().show(second, "c20-a");
    flush();
    const auto links = garden().readingView().findChildren<QAbstractButton*>();
    const auto earlier = std::find_if(links.begin(), links.end(), [](const QAbstractButton* b) {
        return b->isVisible() && b->text() == u"\u2190 每年春天都回到玫瑰"_s;
    });
    ASSERT_NE(earlier, links.end());
    (*earlier)->setFocus(Qt::TabFocusReason);
    pressKey(Qt::Key_Return);
    // The link crosses from the second conversation to the first. c10-a in turn links to c20-a,
    // which grew from it, so a second Return leads straight back.
    EXPECT_EQ(store().opened(), "c10-a");
    EXPECT_EQ(focusedName(), u"\u2192 修剪是为了开更多的花"_s);
    pressKey(Qt::Key_Return);
    EXPECT_EQ(store().opened(), "c20-a");
    EXPECT_EQ(focusedName(), u"\u2190 每年春天都回到玫瑰"_s);
    EXPECT_EQ(store().screen(), WrenfalScreen::garden()) << "no call was started";
    EXPECT_FALSE(root().footer().talkButton().hasFocus());
}

// The store announces a growth before the tree it grew into; the garden hands the timeline both as one
// set, so a new point beyond the strip's edge scrolls into view while nothing is selected.
TEST_F(GardenTest, ANewReviewScrollsTheTimelineToItsPoint) {
    saveName("Ada");
    // Ten points are more than the strip can hold in a window 540 wide, which gives it something
    // to scroll. None of these insights has parents, so they add no nodes to the tree.
    for (int minute = 10; minute < 20; ++minute) {
        CallReview review;
        review.insights = {insight("i" + std::to_string(minute), "一枝", "一句。", std::nullopt)};
        addReviewed(minute, review);
    }
    startedStore();
    showRoot({540, 780});
    settleGrowth();
    timeline::Strip& strip = garden().timeline().strip();
    ASSERT_EQ(store().tree()->timeline.size(), 10U);
    // The furthest scroll is content width minus strip width: 900 of content in a strip 500 wide
    // ends at 400. Width and spacing are read at the time of the call, and half a pixel of slack
    // absorbs rounding.
    const auto scrolledToEnd = [&](std::size_t count) {
        return std::abs(strip.scrollOffset() -
                        (timeline::contentWidth(count, strip.spacing()) - strip.width())) < 0.5;
    };
    ASSERT_TRUE(scrolledToEnd(10)) << "the strip starts at the newest point";

    CallReview review;
    review.insights = {insight("i40", "新的一枝", "刚长出来。", std::nullopt)};
    addReviewed(40, review);
    refresh();
    flush();
    ASSERT_TRUE(store().treeGrowth().has_value());
    ASSERT_EQ(store().tree()->timeline.size(), 11U);
    EXPECT_GT(strip.columnCentreX(10), strip.width()) << "the new point is beyond the edge at first";
    // The growth starts later than the clock's present time, so the clock is brought to its start
    // first; 800 ms more must be enough for the scroll to finish.
    clock_.advanceTo(store().treeGrowth()->startedAt);
    for (int i = 0; i < 8; ++i) {
        clock_.advance(100);
    }
    EXPECT_TRUE(scrolledToEnd(11)) << strip.scrollOffset();
    EXPECT_LT(strip.columnCentreX(10), strip.width());
}

// Zoomed into the bottom-right corner, then narrowed, and then the notice takes height from the garden:
// each time the zoom and pan come within the new limits, so the view still shows the tree's corner and not
// the paper beyond it.
TEST_F(GardenTest, ResizingWhileZoomedKeepsTheTreeOnScreen) {
    richStore();
    showRoot({1000, 800});
    settleGrowth();
    ThoughtTreeView& tree = garden().treeView();
    // The last pixel inside the view. Zooming about it pushes the pan towards its far limit, where
    // a smaller view is most likely to leave it out of range.
    const QPoint corner(tree.width() - 1, tree.height() - 1);
    for (int i = 0; i < 12; ++i) {
        QWheelEvent away(corner, tree.mapToGlobal(corner), {}, {0, 120}, Qt::NoButton, Qt::ControlModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(&tree, &away);
    }
    ASSERT_GT(tree.panZoom().scale(), 4);
    // Clamping a value already within the limits returns it unchanged, so equality shows it is in
    // range. The view size is compared as well, because stale limits would accept a stale pan.
    const auto withinLimits = [&] {
        const TreePanZoom& zoom = tree.panZoom();
        EXPECT_EQ(zoom.limits().viewSize, QSizeF(tree.size()));
        EXPECT_EQ(zoom.offset(), zoom.limits().clampOffset(zoom.offset(), zoom.scale()));
        EXPECT_EQ(zoom.scale(), zoom.limits().clampScale(zoom.scale()));
    };
    const QSize before = tree.size();
    root().resize(380, 540);
    flush();
    ASSERT_LT(tree.width(), before.width());
    withinLimits();
    keepRender(root().grab().toImage(), u"garden_zoomed_resized_380x540"_s);

    // Measured after the window has shrunk, so the later drop in height is due to the notice
    // alone.
    const int height = tree.height();
    service_.stop();
    refresh();
    flush();
    ASSERT_TRUE(store().noticeKey().has_value());
    ASSERT_LT(tree.height(), height) << "the notice takes its height from the garden";
    withinLimits();
}

// A piece opened again from the tree starts at its top, though it is the very piece read last.
TEST_F(GardenTest, ReopeningAnInsightStartsAtItsTop) {
    saveName("Ada");
    CallReview review;
    review.topics = std::vector<CallReview::Topic>{{"garden", "花园", "root"}};
    std::string body = "很长的一段话，说了很多关于花园的事情。";
    // Each pass appends the body to itself, giving 2, 4, 8, 16 and then 32 copies, enough to
    // overflow the view. The length doubles per pass, so raise the count with care.
    for (int i = 0; i < 5; ++i) {
        body += "\\n\\n" + body;
    }
    review.insights = {insight("long", "一篇长的", body, {{"garden"}})};
    addReviewed(10, review);
    startedStore();
    showRoot({540, 780});
    settleGrowth();
    QApplication::setActiveWindow(&root());

    clickTree("long");
    ASSERT_TRUE(garden().readingView().isVisible());
    QScrollBar* bar = garden().readingView().article().verticalScrollBar();
    // Without something to scroll, the value would be 0 all along and the last check would prove
    // nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    pressKey(Qt::Key_Escape);
    ASSERT_TRUE(garden().treeView().isVisible());
    clickTree("long");
    ASSERT_TRUE(garden().readingView().isVisible());
    EXPECT_EQ(bar->value(), 0);
}

// The transcript of the conversation being read, and deleting the conversation from it, with the real
// store and library: the file goes to the trash of a temporary XDG_DATA_HOME, and the garden goes on
// without the conversation's nodes and point.
TEST_F(GardenTest, TheTranscriptOpensAndTheConversationIsDeletedFromIt) {
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // An unset variable and an empty one both read as an empty array, so this flag decides at the
    // end whether to restore the value or to unset it.
    const bool hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const std::filesystem::path dataHome = std::filesystem::path(dir_.path().toStdString()) / "data";
    // Has to be in place before the deletion, or the file would go to the trash of the person
    // running the test.
    qputenv("XDG_DATA_HOME", QFile::encodeName(QString::fromStdString(dataHome.string())));
    richStore();
    showRoot({540, 780});
    settleGrowth();
    QApplication::setActiveWindow(&root());

    clickTree("c20-a");
    ReadingView& reading = garden().readingView();
    ASSERT_NE(reading.transcriptLink(), nullptr);
    reading.transcriptLink()->click();
    // The transcript arrives while events are processed, so the test spins; the optional is tested
    // first because it may not be set yet.
    ASSERT_TRUE(spinUntil([&] {
        return store().transcript() && store().transcript()->state == ConversationTranscript::State::shown;
    }));
    flush();
    EXPECT_TRUE(reading.transcriptText().isVisible());
    EXPECT_TRUE(reading.transcriptText().document()->toPlainText().startsWith(u"我 \u00B7 0:00\nwords"_s))
        << reading.transcriptText().document()->toPlainText().toStdString();
    keepRender(root().grab().toImage(), u"garden-transcript-540"_s);

    // Escape returns to the piece, and the link opens the transcript again.
    pressKey(Qt::Key_Escape);
    EXPECT_EQ(store().transcript(), std::nullopt);
    EXPECT_TRUE(reading.article().isVisible());
    EXPECT_EQ(store().opened(), "c20-a");
    reading.transcriptLink()->click();
    ASSERT_TRUE(
        spinUntil([&] { return store().transcript()->state == ConversationTranscript::State::shown; }));
    flush();

    reading.deleteLink()->click();
    ASSERT_TRUE(reading.confirmation().isVisible());
    keepRender(root().grab().toImage(), u"garden-confirm-540"_s);
    reading.confirmation().deleteButton().click();
    ASSERT_TRUE(spinUntil(
        [&] { return !std::filesystem::exists(folder() / "calls" / (std::string(second) + ".jsonl")); }));
    ASSERT_TRUE(spinUntil([&] { return garden().treeView().isVisible(); }));
    settleGrowth();
    EXPECT_TRUE(std::filesystem::exists(dataHome / "Trash" / "files" / (std::string(second) + ".jsonl")));
    EXPECT_FALSE(reading.isVisible());
    const auto& tree = *store().tree();
    EXPECT_TRUE(std::none_of(tree.nodes.begin(), tree.nodes.end(),
                             [&](const TreeNode& node) { return node.conversation == second; }));
    EXPECT_TRUE(std::none_of(tree.timeline.begin(), tree.timeline.end(),
                             [&](const TimelineCall& call) { return call.conversation == second; }));
    EXPECT_EQ(tree.timeline.size(), 2U);
    keepRender(root().grab().toImage(), u"garden-after-delete-540"_s);
    hadDataHome ? (void)qputenv("XDG_DATA_HOME", savedDataHome) : (void)qunsetenv("XDG_DATA_HOME");
}

// A review pass of another conversation, and the refresh that brings its insight to the tree, change the
// store while a user moving by keyboard is on the delete link: the focus stays there, ring and all.
TEST_F(GardenTest, AReviewPassElsewhereLeavesTheFocusOnTheDeleteLink) {
    richStore();
    showRoot({540, 780});
    settleGrowth();
    QApplication::setActiveWindow(&root());
    clickTree("c20-a");
    ReadingView& reading = garden().readingView();
    PaperTextButton* link = reading.deleteLink();
    ASSERT_NE(link, nullptr);
    link->setFocus(Qt::TabFocusReason);
    std::vector<bool> focusedWhileReviewing;
    // The service calls this in the midst of the review pass, when the state during the pass can
    // be seen. It records whether the store knows of the pass while the link has the focus and is
    // enabled; a link disabled even for a while would lose the focus.
    service_.review = [&](const QJsonObject& packet) {
        focusedWhileReviewing.push_back(store().reviewingConversation().has_value() && link->hasFocus() &&
                                        link->isEnabled());
        return TestService::reviewWithInsight(packet.value(u"conversation"_s).toString());
    };
    addCall(40, 2, true, false);
    const std::size_t nodesBefore = store().tree()->nodes.size();
    refresh();
    waitUntilIdle();
    flush();
    // One entry means one pass ran; an empty list would mean the link was not observed during a
    // pass at all.
    EXPECT_EQ(focusedWhileReviewing, std::vector<bool>{true});
    EXPECT_EQ(store().reviewingConversation(), std::nullopt);
    EXPECT_GT(store().tree()->nodes.size(), nodesBefore) << "the review's insight reached the tree";
    EXPECT_EQ(store().opened(), "c20-a");
    // The same pointer shows that the link was kept, not rebuilt. The ring is checked apart from
    // the focus, because focus given back by code without the keyboard reason could return without
    // it.
    EXPECT_EQ(reading.deleteLink(), link);
    EXPECT_EQ(QApplication::focusWidget(), link);
    EXPECT_TRUE(link->showsFocusRing());
}

} // namespace
} // namespace wrenfal::testing
