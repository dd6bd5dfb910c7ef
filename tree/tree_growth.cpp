/*
 * Finds what is new between two snapshots of the tree and spreads the starts of new conversations
 * over a bounded time. `between` fills the lists once; the delay methods then derive their times
 * from the number and order of `calls`.
 */
#include "tree/tree_growth.h"

#include "paper/easing.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

namespace wrenfal {

std::optional<TreeGrowth> TreeGrowth::between(const std::optional<TreeSnapshot>& previous,
                                              const TreeSnapshot& next, Clock::time_point at) {
    if (!next.hasGarden())
        return std::nullopt;

    // Without a previous snapshot the new one is compared with itself, so no conversation counts
    // as new and the tree grows without waiting for the timeline.
    const TreeSnapshot& earlier = previous ? *previous : next;
    std::unordered_set<std::string> earlierCalls;
    for (const TimelineCall& call : earlier.timeline)
        earlierCalls.insert(call.conversation);

    TreeGrowth growth;
    growth.startedAt = at;
    if (previous)
        growth.previousNodes = previous->nodes;

    std::unordered_set<std::string> earlierNodes;
    // Pruned nodes are left out, so one that was pruned before and is not now counts as grown.
    for (const TreeNode& node : *growth.previousNodes) {
        if (!node.isPruned())
            earlierNodes.insert(node.id);
    }

    const bool hadConversations = previous && previous->hasGarden();
    growth.isWhole = !hadConversations;

    for (const TimelineCall& call : next.timeline) {
        if (!earlierCalls.contains(call.conversation))
            growth.calls.push_back(call.conversation);
    }
    std::set<std::string> grown;
    for (const TreeNode& node : next.nodes) {
        if (!node.isPruned() && !earlierNodes.contains(node.id))
            grown.insert(node.id);
    }
    growth.nodes = std::move(grown);

    // Compares the full node lists, not just `nodes`: a node that was removed, pruned or retitled
    // grows nothing but still needs a move to the new layout.
    if (hadConversations && growth.calls.empty() && previous->nodes == next.nodes)
        return std::nullopt;
    return growth;
}

double TreeGrowth::elapsedMs(Clock::time_point at) const {
    return std::max(0.0, millisecondsBetween(startedAt, at));
}

double TreeGrowth::lastCallDelay() const {
    if (calls.empty())
        return 0;
    // The cap is 3000 - 1900 = 1100, leaving the last point time to finish. Three new
    // conversations give 1000; four would give 1500 and are held to 1100, which makes `stagger`
    // about 367.
    return std::min(callStagger * static_cast<double>(calls.size() - 1), timelineSpan - pointDuration);
}

double TreeGrowth::stagger() const {
    if (calls.size() < 2)
        return callStagger;
    return lastCallDelay() / static_cast<double>(calls.size() - 1);
}

std::optional<double> TreeGrowth::callDelay(const std::string& conversation) const {
    const auto found = std::find(calls.begin(), calls.end(), conversation);
    if (found == calls.end())
        return std::nullopt;
    return stagger() * static_cast<double>(found - calls.begin());
}

double TreeGrowth::treeDelay() const {
    if (calls.empty())
        return 0;
    return lastCallDelay() + treeLeadIn;
}

double TreeGrowth::progress(double elapsed, double delay, double duration) {
    double t = elapsed - delay;
    if (duration >= 1)
        t /= duration;
    return easeOutCubic(t);
}

} // namespace wrenfal
