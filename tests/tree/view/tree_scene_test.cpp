/*
 * Checks how scenes of the tree are made, handed over and searched. The box index and the hit
 * testing built on it are compared with plain loops over every box or node, which are slow but
 * easy to trust as a reference. The hand-off is tested by serial number alone, then the view and
 * the scene builder are run with gardens large enough for the worker. Finished scenes arrive
 * through the event loop, so those tests have to turn it before they can see a result.
 */
#include "tree/view/label_measure.h"
#include "tree/view/tree_box_index.h"
#include "tree/view/tree_renderer.h"
#include "tree/view/tree_scene.h"
#include "tree/view/tree_scene_builder.h"
#include "tree_view_fixture.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace wrenfal {
namespace {

// A garden too large to be made where it is shown: `topics` topics of twelve insights, three deep.
std::vector<TreeNode> gardenOf(int topics) {
    std::vector<TreeNode> nodes;
    for (int t = 0; t < topics; ++t) {
        const std::string topic = "t" + std::to_string(t);
        nodes.push_back(
            treeNode(topic, "主题 " + std::to_string(t), "root", "c" + std::to_string(t % 5), true));
        for (int i = 0; i < 12; ++i) {
            // The first six insights hang on the topic and the other six on insights 0, 1 and 2,
            // so t3i7 is a child of t3i1. A parent is pushed before its children, and a topic
            // comes to 13 nodes in all.
            const std::string parent = i < 6 ? topic : topic + "i" + std::to_string(i % 3);
            nodes.push_back(treeNode(topic + "i" + std::to_string(i), "Insight " + std::to_string(t * 12 + i),
                                     parent, "c" + std::to_string(i % 7)));
        }
    }
    return nodes;
}

// An offer is taken when its serial is above the one shown and no higher than the last one asked
// for. Nothing shown counts as serial 0, so with nothing asked the hand-off is already current.
// After three asks, taking 2 shows 2 but is not current, since 3 is still to come.
TEST(TreeSceneHandOff, ANewerSceneReplacesTheShownOneAndAnOlderOrUnaskedOneNever) {
    struct Offer {
        std::uint64_t serial;
        bool taken;
    };
    struct Case {
        const char* name;
        int asks;
        std::vector<Offer> offers;
        std::uint64_t shown;
        bool current;
    };
    const Case cases[] = {
        {"in order", 2, {{1, true}, {2, true}}, 2, true},
        {"the newest first: the older one is dropped", 2, {{2, true}, {1, false}}, 2, true},
        {"one built twice is taken once", 1, {{1, true}, {1, false}}, 1, true},
        {"an overtaken build skipped", 3, {{1, true}, {3, true}}, 3, true},
        {"waiting for the newest", 3, {{2, true}}, 2, false},
        {"a serial never asked for", 1, {{2, false}}, 0, false},
        {"nothing asked", 0, {{1, false}}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeSceneHandOff handOff;
        for (int i = 0; i < c.asks; ++i) {
            EXPECT_EQ(handOff.ask(), static_cast<std::uint64_t>(i + 1));
        }
        for (const Offer& offer : c.offers) {
            EXPECT_EQ(handOff.offer(offer.serial), offer.taken) << offer.serial;
        }
        EXPECT_EQ(handOff.shown(), c.shown);
        EXPECT_EQ(handOff.isCurrent(), c.current);
    }
}

TEST(TreeBoxIndex, FindsWhatLookingAtEveryBoxFinds) {
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> place(-50, 950);
    std::uniform_real_distribution<double> extent(0, 40);
    std::vector<QRectF> boxes;
    for (int i = 0; i < 600; ++i) {
        // Every tenth box empty: never found. A few long ones cross many cells.
        const double width = i % 10 == 0 ? 0 : i % 97 == 0 ? 600 : extent(random);
        // The test for every tenth box comes first, so box 0 is empty though 97 divides it too;
        // boxes 97 and 194 are among those 600 wide.
        boxes.emplace_back(place(random), place(random) / 2, width, extent(random));
    }
    const TreeBoxIndex index(boxes);
    // The whole field, a tiny area, a middling one, one far from every box, and one of no size on
    // the corner of boxes[1], which is met only because touching edges count.
    std::vector<QRectF> areas = {QRectF(-100, -100, 1200, 700), QRectF(0, 0, 1, 1),
                                 QRectF(300, 100, 200, 150), QRectF(2000, 2000, 5, 5),
                                 QRectF(boxes[1].topLeft(), boxes[1].topLeft())};
    for (int i = 0; i < 40; ++i) {
        areas.emplace_back(place(random), place(random) / 2, extent(random) * 5, extent(random) * 3);
    }
    for (const QRectF& area : areas) {
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const QRectF& b = boxes[i];
            // Edges that just touch count as meeting, which QRectF::intersects would not give: a
            // box ending at x = 300 meets an area starting there.
            if (!b.isEmpty() && b.left() <= area.right() && area.left() <= b.right() &&
                b.top() <= area.bottom() && area.top() <= b.bottom()) {
                expected.push_back(i);
            }
        }
        // The expected list is in rising order without repeats, so a long box that lies in many
        // cells must still be reported once and in its place.
        EXPECT_EQ(index.meeting(area), expected) << area.x() << "," << area.y();
        const QPointF point = area.center();
        std::vector<std::size_t> holding;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (!boxes[i].isEmpty() && boxes[i].contains(point)) {
                holding.push_back(i);
            }
        }
        EXPECT_EQ(index.holding(point), holding) << point.x() << "," << point.y();
    }
    // An index made from no boxes must answer with nothing rather than fail.
    EXPECT_TRUE(TreeBoxIndex().meeting(QRectF(0, 0, 10, 10)).empty());
}

// A tree of tens of thousands of nodes laid out to fit: tiny labels under long branches. Cells sized for
// the tiny boxes would list each long one in hundreds of them.
TEST(TreeBoxIndex, LongBoxesOverManySmallOnesKeepTheListsBounded) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> place(0, 1000);
    std::vector<QRectF> boxes;
    for (int i = 0; i < 20000; ++i) {
        // Even boxes are specks and odd ones are 300 long, so neither size alone suits the cells.
        const double width = i % 2 == 0 ? 0.05 : 300;
        boxes.emplace_back(place(random), place(random) / 2, width, 0.05);
    }
    const TreeBoxIndex index(boxes);
    // The bound is on the total, so a long box may take more entries than its share as long as the
    // small ones take fewer.
    EXPECT_LE(index.entries(), TreeBoxIndex::entriesPerBox * boxes.size());
    const QRectF area(400, 200, 30, 20);
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const QRectF& b = boxes[i];
        if (b.left() <= area.right() && area.left() <= b.right() && b.top() <= area.bottom() &&
            area.top() <= b.bottom()) {
            expected.push_back(i);
        }
    }
    EXPECT_EQ(index.meeting(area), expected);
    // boxes[1] is one of the long ones. Only the number of boxes holding its centre is compared
    // here; the lists themselves are compared in the test above.
    EXPECT_EQ(index.holding(boxes[1].center()).size(),
              static_cast<std::size_t>(std::count_if(boxes.begin(), boxes.end(), [&](const QRectF& b) {
                  return b.contains(boxes[1].center());
              })));
}

// What hit testing answered before it had an index: every label, then every leaf, the last drawn first.
std::optional<TreeHit> hitByLookingAtEveryNode(const TreeMoment& moment, const TreePanZoom& panZoom,
                                               QPointF at) {
    // Tested in view coordinates, before pan and zoom are undone: a point outside the view hits
    // nothing even if a label would lie there.
    if (!QRectF(QPointF(), moment.scene->size).contains(at)) {
        return std::nullopt;
    }
    const QPointF point = TreeRenderer::toTreePoint(panZoom, at);
    const auto& nodes = moment.drawn().nodes;
    // Runs backwards so that the last drawn wins where labels overlap. The step down is part of
    // the condition, so the unsigned index stops after 0 instead of wrapping.
    for (std::size_t i = nodes.size(); i-- > 0;) {
        if (moment.labelProgress(nodes[i]) > 0 && TreeRenderer::labelRect(moment, nodes[i]).contains(point)) {
            return TreeHit{i, false};
        }
    }
    // A second loop rather than a second test in the first one: any label under the point wins
    // over any leaf, even the leaf of a node drawn later.
    for (std::size_t i = nodes.size(); i-- > 0;) {
        if (moment.leafProgress(nodes[i]) > 0 &&
            TreeRenderer::leafTargetRect(moment.drawn().fit, nodes[i]).contains(point)) {
            return TreeHit{i, true};
        }
    }
    return std::nullopt;
}

TEST(TreeSceneCulling, HitTestingThroughTheIndexAgreesWithLookingAtEveryNode) {
    const std::vector<TreeNode> garden = sampleGarden();
    // A growth that moves the old tree into the new one and grows what is new, seen mid-way.
    TreeGrowth growth;
    // The first twelve nodes are the old tree and the rest are marked as grown, so one growth has
    // both nodes that move and nodes that appear.
    growth.previousNodes = std::vector<TreeNode>(garden.begin(), garden.begin() + 12);
    std::set<std::string> grown;
    for (std::size_t i = 12; i < garden.size(); ++i) {
        grown.insert(garden[i].id);
    }
    growth.nodes = std::move(grown);
    struct Case {
        const char* name;
        QSize size;
        const TreeGrowth* growth;
        double elapsed;
        double zoom;
    };
    const Case cases[] = {
        {"still", {540, 780}, nullptr, 0, 1},
        {"still, zoomed", {1000, 800}, nullptr, 0, 3},
        {"mid-morph", {540, 780}, &growth, 2000, 1},
        {"new labels growing in, zoomed", {540, 780}, &growth, 2600, 2.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LabelMeasureCache measure(measureLabelText);
        LabelTextCache texts;
        const TreeScene scene = TreeScene::make({std::make_shared<const std::vector<TreeNode>>(garden),
                                                 "root", std::nullopt, QSizeF(c.size), c.growth},
                                                std::ref(measure), texts);
        const TreeMoment moment = TreeMoment::at(scene, c.elapsed);
        // The limits need the fit, which is known only once the scene has been laid out.
        TreePanZoom panZoom(TreeZoomLimits{QSizeF(c.size), scene.layout.fit});
        // Zooms about a point off the centre, so a mix-up of x and y or of the two offsets would
        // show.
        panZoom.zoom(c.zoom, QPointF(c.size.width() * 0.4, c.size.height() * 0.55));
        std::vector<QPointF> points;
        // Starts and ends 3 beyond the view, so points outside it are compared as well. At 540 by
        // 780 the grid has 183 × 263 = 48129 points.
        for (int y = -3; y <= c.size.height() + 3; y += 3) {
            for (int x = -3; x <= c.size.width() + 3; x += 3) {
                points.emplace_back(x, y);
            }
        }
        // Label corners and leaf targets' middles, where rounding would show.
        for (const PlacedTreeNode& node : moment.drawn().nodes) {
            const QRectF label = TreeRenderer::labelRect(moment, node);
            const QRectF leaf = TreeRenderer::leafTargetRect(moment.drawn().fit, node);
            for (const QPointF p : {label.topLeft(), label.bottomRight(), leaf.center(), leaf.topRight()}) {
                // The corners are in tree coordinates while hit testing takes view coordinates, so
                // they are mapped out here and mapped back inside.
                points.push_back(toViewPoint(panZoom, p));
            }
        }
        int hits = 0;
        for (const QPointF point : points) {
            const auto expected = hitByLookingAtEveryNode(moment, panZoom, point);
            hits += expected.has_value();
            // Stops at the first difference, as a single fault could otherwise be reported for
            // thousands of points.
            ASSERT_EQ(TreeRenderer::hitTest(moment, panZoom, point), expected)
                << point.x() << "," << point.y();
        }
        // Guards against agreement about nothing: if both sides missed everywhere, the comparisons
        // above would still pass.
        EXPECT_GT(hits, 100);
    }
}

// Turns the event loop until `done`, within a generous bound; whether it came.
template <class Done> bool turnUntil(Done done) {
    // Looks at `done` before each turn and once more at the end, so success on the last turn still
    // counts. That calls `done` again after it has come true, so it must bear repeated calls. The
    // 5 is the most milliseconds one turn may spend on events.
    for (int turn = 0; turn < 200000 && !done(); ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

TEST(TreeSceneWorker, TheViewKeepsItsSceneUntilTheNewOneArrivesAndNeverGoesBack) {
    TreeViewHarness h;
    h.view->show();
    const std::vector<TreeNode> first = gardenOf(30);
    // A garden no larger than this limit would not test the worker, so the size is checked first.
    ASSERT_GT(first.size(), ThoughtTreeView::inlineSceneNodes);
    h.view->setInputs({.nodes = first});
    // Until the worker hands the tree over, the sprout stands in.
    EXPECT_FALSE(h.view->sceneIsCurrent());
    EXPECT_TRUE(h.view->scene().layout.nodes.empty());
    EXPECT_TRUE(h.view->moment().sproutOpacity > 0);
    ASSERT_TRUE(turnUntil([&] { return h.view->sceneIsCurrent(); }));
    EXPECT_EQ(h.view->scene().layout.nodes.size(), first.size());

    // Two changes in a row: the first tree stays on screen until one arrives, and once the last has
    // arrived nothing older replaces it.
    const TreeScene* shown = &h.view->scene();
    const std::vector<TreeNode> second = gardenOf(31);
    const std::vector<TreeNode> third = gardenOf(32);
    h.view->setInputs({.nodes = second});
    h.view->setInputs({.nodes = third});
    EXPECT_EQ(&h.view->scene(), shown);
    EXPECT_EQ(h.view->scene().layout.nodes.size(), first.size());
    std::vector<std::size_t> seen;
    ASSERT_TRUE(turnUntil([&] {
        const std::size_t count = h.view->scene().layout.nodes.size();
        // Notes a size only when it changes. The gardens have 390, 403 and 416 nodes, so the list
        // ends as 390, 403, 416, or without 403 if that build was overtaken. Newer gardens are
        // larger, so a falling number would mean an older scene came back.
        if (seen.empty() || seen.back() != count) {
            seen.push_back(count);
        }
        return h.view->sceneIsCurrent();
    }));
    EXPECT_EQ(h.view->scene().layout.nodes.size(), third.size());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "a stale scene came back";
    // Gives a late scene the chance to arrive and do harm before the size is checked again.
    for (int turn = 0; turn < 50; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(h.view->scene().layout.nodes.size(), third.size());

    // A label of a tree made on the worker is hovered as one of a small tree.
    const std::string id = "t3i2";
    const QPointF at = h.labelCentre(id);
    QMouseEvent move(QEvent::MouseMove, at, h.view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(h.view.get(), &move);
    EXPECT_EQ(h.view->hoveredNodeID(), id);
}

TEST(TreeSceneWorker, OnlyTheLatestRequestIsDeliveredAndNothingOnceTheReceiverIsGone) {
    // One list shared by all the requests below, held as const.
    const auto nodes = std::make_shared<const std::vector<TreeNode>>(gardenOf(40));
    std::vector<std::uint64_t> delivered;
    {
        // Declared before the builder, which is given a reference to it, so it outlives the
        // builder.
        QObject receiver;
        TreeSceneBuilder builder(receiver, [&](std::uint64_t serial, std::shared_ptr<const TreeScene> scene) {
            EXPECT_EQ(scene->layout.nodes.size(), nodes->size());
            delivered.push_back(serial);
        });
        for (std::uint64_t serial = 1; serial <= 3; ++serial) {
            builder.build(serial, {nodes, "root", std::nullopt, QSizeF(540, 780), nullptr});
        }
        // Waits for the last serial, as no fixed number of deliveries can be expected before it.
        ASSERT_TRUE(turnUntil([&] { return !delivered.empty() && delivered.back() == 3; }));
        // The first may have begun before the others came; the second was overtaken before it could.
        const std::vector<std::uint64_t> latestOnly{3};
        const std::vector<std::uint64_t> begunFirst{1, 3};
        EXPECT_TRUE(delivered == latestOnly || delivered == begunFirst);
    }
    // Emptied so that the check at the end sees deliveries from the second part alone.
    delivered.clear();
    {
        // On the heap, so that it can be destroyed at a chosen moment: after the builder has ended
        // but before the event loop turns again.
        auto receiver = std::make_unique<QObject>();
        {
            TreeSceneBuilder builder(*receiver, [&](std::uint64_t serial, std::shared_ptr<const TreeScene>) {
                delivered.push_back(serial);
            });
            // The event loop is not turned between this request and the end of the receiver, so
            // the scene cannot be delivered early.
            builder.build(4, {nodes, "root", std::nullopt, QSizeF(540, 780), nullptr});
        }
        // The builder's end waited for the build; its scene was posted to a receiver that now goes.
        receiver.reset();
        // Qt drops events posted to an object when that object is destroyed. These turns would
        // bring out a delivery that was not tied to the receiver.
        for (int turn = 0; turn < 20; ++turn) {
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(delivered.empty());
    }
}

} // namespace
} // namespace wrenfal
