/*
 * Keeps track of what is open through `focus`, `opened`, `topic` and `highlighted`, and derives
 * the rest from them and the tree on each request. Nothing derived is stored, so a new tree
 * snapshot cannot leave an outdated call or insight behind. The actions set `topic` and
 * `highlighted` first and finish with show(), which takes the conversation and insight to read, or
 * nothing for both to close the reading.
 */
#include "state/store_internal.h"

#include <algorithm>

// Navigation: what is open in the tree and the timeline, and the values derived from it.

namespace wrenfal {
namespace {

const std::string rootID(trunkID);

} // namespace

// The pointer leads into `call`, so it is valid only while that call lives and its insights are
// unchanged. An ID that is no longer there falls back to the first insight; a call without
// insights gives null.
const InsightEntry* chosenInsight(const TimelineCall& call, const std::optional<std::string>& insightID) {
    if (insightID) {
        const auto found = std::find_if(call.insights.begin(), call.insights.end(),
                                        [&](const InsightEntry& entry) { return entry.id == *insightID; });
        if (found != call.insights.end())
            return &*found;
    }
    return call.insights.empty() ? nullptr : &call.insights.front();
}

const TimelineCall* timelineCall(const TreeSnapshot& tree, const std::string& conversation) {
    const auto found =
        std::find_if(tree.timeline.begin(), tree.timeline.end(),
                     [&](const TimelineCall& call) { return call.conversation == conversation; });
    return found == tree.timeline.end() ? nullptr : &*found;
}

// Derived values

std::optional<TimelineCall> WrenfalStore::selectedCall() const {
    if (!focus() || !tree())
        return std::nullopt;
    const TimelineCall* call = timelineCall(*tree(), *focus());
    return call ? std::optional<TimelineCall>(*call) : std::nullopt;
}

std::optional<InsightEntry> WrenfalStore::selectedInsight() const {
    const std::optional<TimelineCall> call = selectedCall();
    if (!call)
        return std::nullopt;
    const InsightEntry* insight = chosenInsight(*call, opened());
    // The insight points into the local copy of the call, so it is copied out before that copy
    // goes away.
    return insight ? std::optional<InsightEntry>(*insight) : std::nullopt;
}

std::optional<TreeNode> WrenfalStore::currentTopicNode() const {
    if (!topic() || !tree())
        return std::nullopt;
    const auto found = std::find_if(tree()->nodes.begin(), tree()->nodes.end(), [&](const TreeNode& node) {
        // A pruned topic counts as not open, so visibleTreeParentID falls back to the root.
        return node.id == *topic() && !node.isPruned();
    });
    return found == tree()->nodes.end() ? std::nullopt : std::optional<TreeNode>(*found);
}

std::string WrenfalStore::visibleTreeParentID() const {
    const std::optional<TreeNode> node = currentTopicNode();
    return node ? node->id : rootID;
}

bool WrenfalStore::isOverviewActive() const {
    return !selectedCall() && !highlighted() && !currentTopicNode();
}

// Actions

void WrenfalStore::bumpTreeResetNonce() {
    // The number changes even when the same topic is opened again, which `topic` alone would not
    // show.
    treeResetNonce.set(treeResetNonce() + 1);
}

void WrenfalStore::openNode(const TreeNode& node) {
    // A node that is not a topic is an insight: its conversation opens with that insight, and
    // `topic` is not changed here.
    if (!node.topic) {
        show(node.conversation, node.id);
        return;
    }
    highlighted.set(std::nullopt);
    topic.set(node.id);
    bumpTreeResetNonce();
    show(std::nullopt, std::nullopt);
}

void WrenfalStore::selectTimelinePoint(const TimelineCall& call) {
    // A call with a reflection opens for reading. One without is only highlighted, and any open
    // topic and reading are closed.
    if (call.reflection) {
        highlighted.set(std::nullopt);
        show(call.conversation, std::nullopt);
        return;
    }
    highlighted.set(call.conversation);
    topic.set(std::nullopt);
    bumpTreeResetNonce();
    show(std::nullopt, std::nullopt);
}

void WrenfalStore::showOverview() {
    highlighted.set(std::nullopt);
    topic.set(std::nullopt);
    bumpTreeResetNonce();
    show(std::nullopt, std::nullopt);
}

void WrenfalStore::closeReading() {
    show(std::nullopt, std::nullopt);
}

void WrenfalStore::stepInsight(int delta) {
    const std::optional<TimelineCall> call = selectedCall();
    const std::optional<InsightEntry> insight = selectedInsight();
    if (!call || !insight || call->insights.empty())
        return;
    // The insight is a separate copy, so its place in the list has to be found by ID.
    const auto found = std::find_if(call->insights.begin(), call->insights.end(),
                                    [&](const InsightEntry& entry) { return entry.id == insight->id; });
    if (found == call->insights.end())
        return;
    const auto position = (found - call->insights.begin()) + delta;
    // Steps do not wrap round. With 3 insights, going on from position 2 gives 3 and going back
    // from 0 gives -1; both are ignored.
    if (position < 0 || position >= std::ssize(call->insights))
        return;
    show(call->conversation, call->insights[static_cast<std::size_t>(position)].id);
}

} // namespace wrenfal
