#pragma once

#include "library/garden.h"
#include "paper/easing.h"
#include "tree/shared_value.h"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace wrenfal {

// One change of the tree to animate: what is new in a snapshot compared with
// the one before. The timeline and the tree time their growth from it.
struct TreeGrowth {
    // The animations' clock: a growth starts at a frame time.
    using Clock = FrameTime::clock;

    // Milliseconds between the starts of two successive new conversations, for a few of them.
    static constexpr double callStagger = 500;
    // However many conversations are new, their points are grown within this many milliseconds: a
    // catch-up of hundreds has them follow each other more closely.
    static constexpr double timelineSpan = 3000;
    // Milliseconds one timeline point takes to grow.
    static constexpr double pointDuration = 1900;
    // Milliseconds after the last new conversation's start before the branches grow.
    static constexpr double treeLeadIn = 1300;

    Clock::time_point startedAt;
    bool isWhole = false;           // there was no earlier picture with a conversation
    std::vector<std::string> calls; // conversations new on the timeline, in its order
    // Held once for every copy of the growth (the store's and each view's): a whole growth lists every
    // node of the tree, a partial one holds the whole previous tree.
    SharedValue<std::set<std::string>> nodes; // unpruned nodes that were not there, unpruned, before
    TreeNodes previousNodes;                  // every node of the previous snapshot, shared with it

    // Nothing when nothing is to be shown or nothing visible changed.
    static std::optional<TreeGrowth> between(const std::optional<TreeSnapshot>& previous,
                                             const TreeSnapshot& next, Clock::time_point at);

    // Milliseconds since `startedAt`, never below 0.
    double elapsedMs(Clock::time_point at) const;
    // Milliseconds between two new conversations' starts: `callStagger`, or less when so many are new
    // that their points would take longer than `timelineSpan`.
    double stagger() const;
    // When the last new conversation's point starts growing.
    double lastCallDelay() const;
    // When the conversation's point starts growing; absent when it is not new.
    std::optional<double> callDelay(const std::string& conversation) const;
    // When the branches start growing.
    double treeDelay() const;

    // Ease-out cubic progress of an animation `delay` ms after the start lasting
    // `duration` ms; a duration below 1 ms jumps.
    static double progress(double elapsed, double delay, double duration);

    bool operator==(const TreeGrowth&) const = default;
};

} // namespace wrenfal
