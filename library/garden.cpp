/*
 * Derives the tree and the timeline from stored conversations. The reviews of all conversations
 * are gathered as pairs, sorted by their own time and replayed one after another into a node list,
 * where new nodes are added and edits change what is already there. The timeline comes from a
 * second pass that follows the order of the listing instead. Kept sits in front of this builder,
 * compares its input with that of the last call, and builds again when something the builder reads
 * has changed.
 */
#include "library/garden.h"

#include <algorithm>
#include <type_traits>
#include <unordered_map>

namespace wrenfal {

// An insight whose parents list is present but empty counts as on the tree: it hangs from the
// trunk. What matters is whether the list is there, not its length.
bool TimelineCall::isUnrelated() const {
    return !reflection && std::none_of(insights.begin(), insights.end(), [](const InsightEntry& insight) {
        return insight.parents.has_value();
    });
}

CallFocus focusContinuing(const TimelineCall& call, const InsightEntry* insight) {
    if (insight)
        return CallFocus{"continue", call.conversation, insight->id};
    return CallFocus{"reflection", call.conversation, std::nullopt};
}

namespace Garden {

namespace {

// The conversation itself, whether listed by value or shared.
template <class Call> const Call& listedCall(const Call& listed) {
    return listed;
}
// Being no template, this overload wins for shared entries. It dereferences at once, so a listing
// must hold no null pointers.
const CallSummary& listedCall(const std::shared_ptr<const CallSummary>& listed) {
    return *listed;
}

template <class Call> struct ReviewPair {
    const Call* call;
    const CallReview* review;
};

// Nodes in order of creation, found by id in constant time.
class NodeList {
public:
    // The first definition of an id wins.
    void add(TreeNode node) {
        if (index_.contains(node.id))
            return;
        index_.emplace(node.id, nodes_.size());
        nodes_.push_back(std::move(node));
    }

    // An edit reaches nodes added before it and is dropped for an unknown id, so the order of
    // replay matters. A new parent changes the parent field; the parents list stays as created.
    void apply(const CallReview::Edit& edit) {
        const auto found = index_.find(edit.id);
        if (found == index_.end())
            return;
        auto& node = nodes_[found->second];
        if (edit.title)
            node.title = *edit.title;
        if (edit.parent)
            node.parent = *edit.parent;
        if (edit.pruned)
            node.pruned = edit.pruned;
    }

    std::vector<TreeNode> take() { return std::move(nodes_); }

private:
    std::vector<TreeNode> nodes_;
    std::unordered_map<std::string, std::size_t> index_;
};

// Definitions come before edits so that a review can edit nodes it has just added. Topics come
// before insights, so a topic wins over an insight with the same id.
template <class Call> void grow(NodeList& nodes, const ReviewPair<Call>& pair) {
    const auto& call = *pair.call;
    const auto& review = *pair.review;
    if (review.topics) {
        for (const auto& topic : *review.topics) {
            std::vector<std::string> parents;
            if (topic.parent != trunkID)
                parents.push_back(topic.parent);
            nodes.add({topic.id, topic.title, topic.parent, std::move(parents), call.at, call.conversation,
                       true, std::nullopt});
        }
    }
    for (const auto& insight : review.insights) {
        if (!insight.parents)
            continue;
        const auto& parents = *insight.parents;
        nodes.add({insight.id, insight.title, parents.empty() ? std::string(trunkID) : parents.front(),
                   parents, call.at, call.conversation, false, std::nullopt});
    }
    if (review.edits) {
        for (const auto& edit : *review.edits)
            nodes.apply(edit);
    }
}

// Joins the insights of every review but takes the reflection of the last one alone; if that has
// none, an earlier one does not stand in.
template <class Call> std::optional<TimelineCall> timelineEntry(const Call& call) {
    std::vector<InsightEntry> insights;
    for (const auto& review : call.reviews)
        insights.insert(insights.end(), review.insights.begin(), review.insights.end());
    auto reflection = call.reviews.empty() ? std::nullopt : call.reviews.back().reflection;
    if (insights.empty() && !reflection)
        return std::nullopt;
    return TimelineCall{call.conversation, call.at, std::move(insights), std::move(reflection)};
}

// What a snapshot reads of a conversation: everything but its focus and its turns.
bool sameForSnapshot(const CallSummary& a, const CallSummary& b) {
    // Each conversation field the builder comes to read has to be compared here too, or Kept will
    // hand back a stale snapshot.
    return a.conversation == b.conversation && a.at == b.at && a.endedAt == b.endedAt &&
           a.reviews == b.reviews;
}

} // namespace

template <class Listed>
TreeSnapshot snapshot(std::optional<std::string> name, const std::vector<Listed>& calls, bool configured,
                      bool reviewing, bool reviewFailed) {
    using Call = std::remove_cvref_t<decltype(listedCall(calls.front()))>;
    // Reviews apply in the order they were made; equal times keep the library's order.
    std::vector<ReviewPair<Call>> pairs;
    for (const auto& listed : calls) {
        for (const auto& review : listedCall(listed).reviews)
            pairs.push_back({&listedCall(listed), &review});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const ReviewPair<Call>& a, const ReviewPair<Call>& b) {
        return a.review->at < b.review->at;
    });

    NodeList nodes;
    for (const auto& pair : pairs)
        grow(nodes, pair);

    std::vector<TimelineCall> timeline;
    std::optional<std::string> firstCallAt;
    for (const auto& listed : calls) {
        const Call& each = listedCall(listed);
        if (auto entry = timelineEntry(each))
            timeline.push_back(std::move(*entry));
        // The first listed conversation that ended or has a review sets the time; one with neither
        // is passed over.
        if (!firstCallAt && (each.endedAt || !each.reviews.empty()))
            firstCallAt = each.at;
    }

    TreeSnapshot result;
    result.name = std::move(name);
    result.firstCallAt = std::move(firstCallAt);
    result.nodes = nodes.take();
    result.timeline = std::move(timeline);
    result.configured = configured;
    result.busy = false;
    // The last listed conversation alone decides; the empty check comes first because back() needs
    // an element.
    result.paused = !calls.empty() && listedCall(calls.back()).isUnfinished();
    result.reviewing = reviewing;
    result.reviewFailed = reviewFailed;
    return result;
}

template TreeSnapshot snapshot(std::optional<std::string>, const std::vector<CallRecord>&, bool, bool, bool);
template TreeSnapshot snapshot(std::optional<std::string>, const std::vector<CallSummary>&, bool, bool, bool);
template TreeSnapshot snapshot(std::optional<std::string>,
                               const std::vector<std::shared_ptr<const CallSummary>>&, bool, bool, bool);

TreeSnapshot Kept::snapshot(std::optional<std::string> name,
                            const std::vector<std::shared_ptr<const CallSummary>>& calls, bool configured,
                            bool reviewing, bool reviewFailed) {
    // Most summaries are the very ones of the last listing; only a file read again needs comparing.
    lastKept_ = snapshot_ && snapshot_->name == name && snapshot_->configured == configured &&
                snapshot_->reviewing == reviewing && snapshot_->reviewFailed == reviewFailed &&
                std::equal(calls.begin(), calls.end(), calls_.begin(), calls_.end(),
                           [](const auto& a, const auto& b) { return a == b || sameForSnapshot(*a, *b); });
    if (!lastKept_) {
        TreeSnapshot built = Garden::snapshot(std::move(name), calls, configured, reviewing, reviewFailed);
        if (snapshot_ && built.nodes == snapshot_->nodes)
            built.nodes = snapshot_->nodes;
        if (snapshot_ && built.timeline == snapshot_->timeline)
            built.timeline = snapshot_->timeline;
        // The old snapshot moves to replaced_, which stays empty on the first build; one not taken
        // by then is overwritten by the next build.
        replaced_ = std::exchange(snapshot_, std::move(built));
        ++serial_;
    }
    // Stored even when the snapshot was kept: a file read again has a new pointer, and remembering
    // it lets the next comparison succeed by pointer alone.
    calls_ = calls;
    return *snapshot_;
}

} // namespace Garden

} // namespace wrenfal
