#pragma once

#include "records.h"
#include "shared_list.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wrenfal {

// The parent id of the tree's first branches: its trunk.
inline constexpr std::string_view trunkID = "root";

struct TreeNode {
    std::string id;
    std::string title;
    std::string parent; // trunkID for a first branch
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

// The tree's nodes and the timeline, each held once: the store, its views and the next snapshot's
// comparison share them.
using TreeNodes = SharedList<TreeNode>;
using TimelineCalls = SharedList<TimelineCall>;

struct TreeSnapshot {
    std::optional<std::string> name;
    std::optional<std::string> firstCallAt;
    TreeNodes nodes;
    TimelineCalls timeline;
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
extern template TreeSnapshot snapshot(std::optional<std::string>,
                                      const std::vector<std::shared_ptr<const CallSummary>>&, bool, bool,
                                      bool);

// The last snapshot and what it was made from. A listing that changed nothing a
// snapshot reads (a turn added changes only a count) gives that snapshot again
// instead of building it anew; a snapshot built anew keeps the nodes or the timeline
// of the last one where they came out equal, so that they are compared here and not
// by whoever it is handed to. Belongs to one caller at a time, as a listing cache does.
class Kept {
public:
    TreeSnapshot snapshot(std::optional<std::string> name,
                          const std::vector<std::shared_ptr<const CallSummary>>& calls, bool configured,
                          bool reviewing, bool reviewFailed);
    // Whether the last snapshot given was the one before it, not built anew.
    bool lastKept() const { return lastKept_; }
    // Counts the snapshots built: equal serials give equal snapshots.
    std::uint64_t serial() const { return serial_; }
    // The snapshot the last one built replaced (none before the first), handed over once.
    std::optional<TreeSnapshot> takeReplaced() { return std::exchange(replaced_, std::nullopt); }

private:
    std::vector<std::shared_ptr<const CallSummary>> calls_;
    std::optional<TreeSnapshot> snapshot_;
    std::optional<TreeSnapshot> replaced_;
    std::uint64_t serial_ = 0;
    bool lastKept_ = false;
};

} // namespace Garden

} // namespace wrenfal
