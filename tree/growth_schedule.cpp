/*
 * Works out once, in the constructor, when the stems and branches of a growing tree start, and
 * afterwards turns an elapsed time into progress by reading those tables. A whole growth is timed
 * by depth alone. A partial growth chains each new node to its parent's start, or to the end of
 * the old tree's move when the parent was already there. An id without an entry in the tables
 * counts as fully grown.
 */
#include "tree/growth_schedule.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace wrenfal {
namespace {

constexpr double firstBranch = 180; // a whole growth's first generation starts here
constexpr double partialStep = 650;
constexpr double wholeGrowthSpan = 1600; // a whole growth's generations share this
constexpr double callLeadIn = 1300;      // the morph waits this long after the first new conversation
constexpr double afterMorph = 420;       // new nodes under old parents start this long after the morph
constexpr double settle = 320;           // after the last branch's generation

} // namespace

TreeGrowthSchedule::TreeGrowthSchedule(const TreeLayoutResult& layout, const TreeGrowth& growth) {
    if (growth.isWhole) {
        const int levels = layout.maxDepth >= 2 ? layout.maxDepth : 1;
        // Deep trees get shorter steps: with two levels 1600 / 2 = 800 is cut to 650, with four
        // levels the step is 400 and the third level starts at 2 * 400 + 180 = 980.
        step = std::min(partialStep, wholeGrowthSpan / levels);
        for (const PlacedTreeNode& placed : layout.nodes)
            branches[placed.node->id] = (placed.depthLevel - 1) * step + firstBranch;
        for (const StemGeometry& stem : layout.stems)
            stems[stem.parentID] = (stem.depthLevel - 1) * step + firstBranch;
    } else {
        step = partialStep;
        if (!growth.calls.empty())
            morphDelay = callLeadIn + growth.lastCallDelay();

        std::vector<const PlacedTreeNode*> grown;
        for (const PlacedTreeNode& placed : layout.nodes) {
            if (growth.nodes->contains(placed.node->id))
                grown.push_back(&placed);
        }
        // A parent must have its start in `branches` before its children look it up below. The
        // stable sort keeps the layout's order within a level, which decides the order siblings
        // are staggered in.
        std::stable_sort(grown.begin(), grown.end(), [](const PlacedTreeNode* a, const PlacedTreeNode* b) {
            return a->depthLevel < b->depthLevel;
        });
        std::unordered_map<std::string, int> siblingsSeen;
        for (const PlacedTreeNode* placed : grown) {
            const std::string& parent = placed->node->parent;
            const auto parentStart = branches.find(parent);
            const double start =
                parentStart != branches.end() ? parentStart->second + step : morphDelay + afterMorph;
            // Starts at 0 for a parent not met before. With no new conversation, two new nodes
            // under an old parent start at 420 and 600.
            int& seen = siblingsSeen[parent];
            branches[placed->node->id] = start + seen * siblingStagger;
            ++seen;
        }
        for (const StemGeometry& stem : layout.stems) {
            if (!growth.nodes->contains(stem.parentID))
                continue;
            // One step after its owner, the same moment the owner's first new child is given. A
            // stem whose owner is old gets no entry and shows complete.
            if (const auto owner = branches.find(stem.parentID); owner != branches.end())
                stems[stem.parentID] = owner->second + step;
        }
    }

    double latest = 0;
    for (const auto& [id, start] : branches)
        latest = std::max(latest, start);
    // Without any branch `latest` is 0, so a partial growth still lasts at least 650 + 320 = 970
    // ms.
    duration = std::max(morphDuration + morphDelay, latest + step + settle);
}

double TreeGrowthSchedule::morphProgress(double elapsed) const {
    return TreeGrowth::progress(elapsed, morphDelay, morphDuration);
}

double TreeGrowthSchedule::stemProgress(const std::string& owner, double elapsed) const {
    const auto start = stems.find(owner);
    if (start == stems.end())
        return 1;
    return TreeGrowth::progress(elapsed, start->second, 0.3 * step);
}

TreeGrowthSchedule::NodeStart TreeGrowthSchedule::start(const PlacedTreeNode& node) const {
    const auto start = branches.find(node.node->id);
    if (start == branches.end())
        return {};
    // The branch waits only when the stem itself is growing; on an old stem it starts at once.
    return {start->second, node.hasSharedStem && stems.contains(node.node->parent)};
}

double TreeGrowthSchedule::branchProgress(const NodeStart& start, double elapsed) const {
    if (!start.branch)
        return 1;
    // A branch on a growing stem waits for the stem to reach it.
    if (start.onGrowingStem)
        return TreeGrowth::progress(elapsed, *start.branch + 0.3 * step, std::max(0.4 * step, 1.0));
    return TreeGrowth::progress(elapsed, *start.branch, std::max(0.7 * step, 1.0));
}

double TreeGrowthSchedule::leafProgress(const NodeStart& start, double elapsed) const {
    if (!start.branch)
        return 1;
    // Both kinds of branch are done at 0.7 of the step (0.3 + 0.4 on a growing stem), so the leaf
    // follows the branch and ends with the step, when the node's own children may start.
    return TreeGrowth::progress(elapsed, *start.branch + 0.7 * step, 0.3 * step);
}

double TreeGrowthSchedule::labelProgress(const NodeStart& start, double elapsed) const {
    if (!start.branch)
        return 1;
    return TreeGrowth::progress(elapsed, *start.branch + 0.65 * step, 0.35 * step);
}

double TreeGrowthSchedule::branchProgress(const PlacedTreeNode& node, double elapsed) const {
    return branchProgress(start(node), elapsed);
}

double TreeGrowthSchedule::leafProgress(const PlacedTreeNode& node, double elapsed) const {
    return leafProgress(start(node), elapsed);
}

double TreeGrowthSchedule::labelProgress(const PlacedTreeNode& node, double elapsed) const {
    return labelProgress(start(node), elapsed);
}

} // namespace wrenfal
