#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace wrenfal {

// What a conversation was opened on.
struct CallFocus {
    std::string mode; // "new", "continue" or "reflection"
    std::optional<std::string> conversation;
    std::optional<std::string> id;

    static CallFocus fresh() { return CallFocus{"new", std::nullopt, std::nullopt}; }
    bool operator==(const CallFocus&) const = default;
};

// One utterance (or a piece of one) as the voice session records it.
struct CallTurn {
    std::string live;
    std::string role; // "user" or "assistant"
    std::string text;
    double start = 0;
    double end = 0;

    bool operator==(const CallTurn&) const = default;
};

struct InsightEntry {
    std::string id;
    std::string title;
    std::string insight;
    // Absent: not on the tree. Empty: grows from the root.
    std::optional<std::vector<std::string>> parents;

    // The body with every literal backslash-n-backslash-n turned into a paragraph break.
    std::string displayBody() const;
    bool operator==(const InsightEntry&) const = default;
};

struct CallReview {
    struct Topic {
        std::string id;
        std::string title;
        std::string parent;
        bool operator==(const Topic&) const = default;
    };
    struct Edit {
        std::string type;
        std::string id;
        std::optional<std::string> title;
        std::optional<std::string> parent;
        std::optional<bool> pruned;
        bool operator==(const Edit&) const = default;
    };

    std::string at;
    std::vector<InsightEntry> insights;
    std::optional<std::vector<Topic>> topics;
    std::optional<std::vector<Edit>> edits;
    std::optional<std::string> reflection;

    bool operator==(const CallReview&) const = default;
};

// One conversation as read back from its file.
struct CallRecord {
    std::string conversation;
    std::string at;
    std::optional<CallFocus> focus;
    std::optional<std::string> endedAt;
    std::vector<CallTurn> turns;
    std::vector<CallReview> reviews;

    // Reads a whole conversation file; nothing when it holds no usable opening line.
    static std::optional<CallRecord> fromText(std::string_view text);

    // Consecutive pieces of one speaker within one live session, joined.
    std::vector<CallTurn> dialogue() const&;
    // The same, joined in place of the turns, which are taken.
    std::vector<CallTurn> dialogue() &&;
    bool isUnfinished() const { return !endedAt && reviews.empty(); }
    bool awaitsReview() const { return endedAt && reviews.empty() && !turns.empty(); }

    bool operator==(const CallRecord&) const = default;
};

// One conversation as listed: everything but the turns' texts, of which only
// the number of readable ones is kept. What the store holds; packets and export
// read the turns from the files when they need them.
struct CallSummary {
    std::string conversation;
    std::string at;
    std::optional<CallFocus> focus;
    std::optional<std::string> endedAt;
    std::size_t turnCount = 0;
    std::vector<CallReview> reviews;

    bool isUnfinished() const { return !endedAt && reviews.empty(); }
    bool awaitsReview() const { return endedAt && reviews.empty() && turnCount > 0; }

    bool operator==(const CallSummary&) const = default;
};

} // namespace wrenfal
