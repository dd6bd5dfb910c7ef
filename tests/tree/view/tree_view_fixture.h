/*
 * Builds a fixed tree and a view to show it, so that tests of the view start from the same known
 * state. The harness owns the clock, the reduced motion switch and the view made from them, and
 * records the id of each node the view reports as opened. A test sets inputs, advances the clock,
 * and asks the harness where a label is now to aim a pointer event at it.
 */
#pragma once

// A garden of about twenty nodes with Chinese and Latin titles, and a view of it on a hand-moved clock.

#include "manual_frame_clock.h"
#include "paper/reduce_motion.h"
#include "tree/view/thought_tree_view.h"

#include <QPointF>
#include <memory>
#include <string>
#include <vector>

namespace wrenfal {

// The strings are taken by value and moved into the node, so literals and temporaries cost no
// second copy.
inline TreeNode treeNode(std::string id, std::string title, std::string parent, std::string conversation,
                         bool topic = false) {
    TreeNode node;
    node.id = std::move(id);
    node.title = std::move(title);
    node.parent = std::move(parent);
    node.conversation = std::move(conversation);
    node.topic = topic;
    return node;
}

// Three topics with insights from three conversations; "music" carries one insight straight above it.
inline std::vector<TreeNode> sampleGarden() {
    // Each parent is "root" or a node listed earlier. Five nodes are topics under the root, and
    // "r1a" and "r1b" hang one level deeper than the other insights. Tests look nodes up by these
    // ids.
    return {
        treeNode("work", "工作与节奏", "root", "c1", true),
        treeNode("w1", "上午只做一件最重要的事", "work", "c1"),
        treeNode("w2", "Say no to meetings without an agenda", "work", "c2"),
        treeNode("w3", "把会议改成散步", "work", "c1"),
        treeNode("w4", "Write the plan before the code", "work", "c3"),
        treeNode("family", "家人", "root", "c2", true),
        treeNode("f1", "周末给父母打电话", "family", "c2"),
        treeNode("f2", "Cook together on Sundays", "family", "c2"),
        treeNode("f3", "记录孩子说的有趣的话", "family", "c3"),
        treeNode("reading", "Reading", "root", "c3", true),
        treeNode("r1", "每晚读二十页", "reading", "c3"),
        treeNode("r1a", "Keep a notebook by the bed", "r1", "c3"),
        treeNode("r1b", "纸书比屏幕更容易专注", "r1", "c1"),
        treeNode("r2", "Poetry aloud", "reading", "c1"),
        treeNode("music", "音乐", "root", "c2", true),
        treeNode("m1", "每天练琴二十分钟", "music", "c2"),
        treeNode("health", "Health", "root", "c1", true),
        treeNode("h1", "早睡", "health", "c1"),
        treeNode("h2", "Walk after lunch", "health", "c3"),
        treeNode("h3", "少喝咖啡", "health", "c2"),
    };
}

// The view point of a tree-group point.
inline QPointF toViewPoint(const TreePanZoom& panZoom, QPointF treePoint) {
    // Scales first and then shifts: at scale 2 with offset (-270, -390), the point (100, 200)
    // lands on (-70, 10).
    return treePoint * panZoom.scale() + panZoom.offset();
}

struct TreeViewHarness {
    // The clock and the switch are declared before the view, so they are built before it and
    // destroyed after it.
    ManualFrameClock clock;
    ReduceMotion reduceMotion;
    std::unique_ptr<ThoughtTreeView> view;
    std::vector<std::string> opened;

    explicit TreeViewHarness(QSize size = {540, 780}) {
        view = std::make_unique<ThoughtTreeView>(clock, reduceMotion);
        // The callback captures this, so a harness must stay where it was built; pass it by
        // reference.
        view->setOnOpenNode([this](const TreeNode& node) { opened.push_back(node.id); });
        view->resize(size);
    }

    // The id must be in the scene, because the search result is dereferenced unchecked. The
    // reference points into the view's scene, so fetch it again after new inputs.
    const PlacedTreeNode& placed(const std::string& id) const {
        const auto& nodes = view->scene().layout.nodes;
        return *std::find_if(nodes.begin(), nodes.end(),
                             [&](const PlacedTreeNode& p) { return p.node->id == id; });
    }

    // Where the node's label sits on screen now.
    QPoint labelCentre(const std::string& id) const {
        // The moment is kept in a variable because the nodes below are references into it.
        const TreeMoment moment = view->moment();
        const auto& nodes = moment.drawn().nodes;
        const auto& node = *std::find_if(nodes.begin(), nodes.end(),
                                         [&](const PlacedTreeNode& p) { return p.node->id == id; });
        return toViewPoint(view->panZoom(), TreeRenderer::labelRect(moment, node).center()).toPoint();
    }

    TreeGrowth growthAtNow(bool whole, std::vector<TreeNode> previous = {},
                           std::set<std::string> nodes = {}) {
        TreeGrowth growth;
        // A growth is told apart by its start time, so two calls without a clock step between them
        // describe the same growth.
        growth.startedAt = clock.now();
        growth.isWhole = whole;
        growth.previousNodes = std::move(previous);
        growth.nodes = std::move(nodes);
        return growth;
    }
};

} // namespace wrenfal
