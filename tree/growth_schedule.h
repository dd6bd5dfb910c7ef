#pragma once

// When each part of a growing tree moves: the old tree glides into the new layout, then stems, branches,
// leaves and labels grow, parents before children and siblings staggered. Times are milliseconds from
// the growth's `startedAt`.

#include "tree/tree_growth.h"
#include "tree/tree_layout.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace wrenfal {

struct TreeGrowthSchedule {
    static constexpr double morphDuration = 600;
    static constexpr double siblingStagger = 180;

    double step = 0;                                     // per generation
    double morphDelay = 0;                               // when the old layout starts moving
    std::map<std::string, double, std::less<>> stems;    // start of each growing stem, by its owner's id
    std::map<std::string, double, std::less<>> branches; // start of each growing branch, by node id
    double duration = 0;                                 // when everything is still again

    TreeGrowthSchedule(const TreeLayoutResult& layout, const TreeGrowth& growth);

    // A node's start looked up once, for drawing many frames of it: none when it stands grown.
    struct NodeStart {
        std::optional<double> branch;
        bool onGrowingStem = false; // its branch waits for the stem to reach it
        bool operator==(const NodeStart&) const = default;
    };
    NodeStart start(const PlacedTreeNode& node) const;
    double branchProgress(const NodeStart& start, double elapsed) const;
    double leafProgress(const NodeStart& start, double elapsed) const;
    double labelProgress(const NodeStart& start, double elapsed) const;

    // Progress from 0 to 1 at `elapsed` ms; whatever has no start time here stands complete.
    double morphProgress(double elapsed) const;
    double stemProgress(const std::string& owner, double elapsed) const;
    double branchProgress(const PlacedTreeNode& node, double elapsed) const;
    double leafProgress(const PlacedTreeNode& node, double elapsed) const;
    double labelProgress(const PlacedTreeNode& node, double elapsed) const;
    bool isFinished(double elapsed) const { return duration <= elapsed; }

    bool operator==(const TreeGrowthSchedule&) const = default;
};

} // namespace wrenfal
