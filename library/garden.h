#pragma once

#include "records.h"

#include <optional>
#include <string>
#include <vector>

namespace wrenfal {

struct TreeNode {
    std::string id;
    std::string title;
    std::string parent; // "root" is the trunk
    std::vector<std::string> parents;
    std::string at;
    std::string conversation;
    bool topic = false;
    std::optional<bool> pruned;

    bool isPruned() const { return pruned.value_or(false); }
    bool operator==(const TreeNode&) const = default;
};

struct TimelineCall {
    std::string conversation;
    std::string at;
    std::vector<InsightEntry> insights;
    std::optional<std::string> reflection;

    // No reflection and none of its insights is on the tree.
    bool isUnrelated() const;
    bool operator==(const TimelineCall&) const = default;
};

struct TreeSnapshot {
    std::optional<std::string> name;
    std::optional<std::string> firstCallAt;
    std::vector<TreeNode> nodes;
    std::vector<TimelineCall> timeline;
    bool configured = false;
    bool busy = false;
    bool paused = false;
    bool reviewing = false;
    bool reviewFailed = false;

    bool hasGarden() const { return firstCallAt.has_value() || !timeline.empty(); }
    bool operator==(const TreeSnapshot&) const = default;
};

// The focus of a conversation continued from a timeline entry: from one of its
// insights ("continue") or from its closing note ("reflection").
CallFocus focusContinuing(const TimelineCall& call, const InsightEntry* insight);

namespace Garden {

// Pure: the tree and the timeline derived from every stored conversation, given
// in the library's order. Turns play no part, so whole records and summaries give the same.
template <class Call>
TreeSnapshot snapshot(std::optional<std::string> name, const std::vector<Call>& calls, bool configured,
                      bool reviewing, bool reviewFailed);
extern template TreeSnapshot snapshot(std::optional<std::string>, const std::vector<CallRecord>&, bool, bool,
                                      bool);
extern template TreeSnapshot snapshot(std::optional<std::string>, const std::vector<CallSummary>&, bool, bool,
                                      bool);

} // namespace Garden

} // namespace wrenfal
