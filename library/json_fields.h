#pragma once

// The field-by-field readers behind json_read.h and the conversation reader.
// Every reader walks its whole value: a JSON fault anywhere (a cut-off line, a
// broken atom) comes back as the returned error, while a wrong type or a missing
// required key only clears `ok`, so that the caller can still walk the rest.

#include "library/records.h"

#include <cstddef>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>

namespace wrenfal::json::detail {

namespace od = simdjson::ondemand;
using simdjson::error_code;

// True when nothing but white space follows the document's value.
bool finished(od::document& document);

// Every key the records use; anything else is `other` and is walked but not used.
enum class Key : unsigned char {
    other,
    type,
    conversation,
    at,
    focus,
    live,
    role,
    text,
    start,
    end,
    insights,
    topics,
    edits,
    reflection,
    id,
    title,
    insight,
    parents,
    parent,
    mode,
    pruned,
};

// Containers nested deeper than this inside a value that is not used make the
// value a fault (DEPTH_ERROR): far beyond anything written here, a bound on the
// walk's memory, and with the few levels of a line around it still within the
// parser's own depth of 1024.
inline constexpr std::size_t maxSkippedDepth = 1000;

// Walks and validates a value that is not used, without recursing.
error_code skip(od::value& value);

error_code readFocus(od::value& value, std::optional<CallFocus>& out, bool& ok);

// The keys of one flat object: a conversation file's line (its head plus a turn
// or a review beside it), or a bare review.
struct Fields {
    enum Group : unsigned { head = 1, turn = 2, review = 4 };
    explicit Fields(unsigned wanted)
        : wanted_(wanted) {}

    // Walks every field of the object; the type is narrowed as soon as it is known.
    error_code walk(od::object object, bool narrowByType);

    bool headOk() const { return headOk_ && type_.has_value(); }
    std::string_view type() const { return *type_; } // only when headOk()
    std::optional<std::string>& conversation() { return conversation_; }
    std::optional<std::string>& at() { return at_; }
    std::optional<CallFocus>& focus() { return focus_; }

    // Moves the value out; false or nothing when a key was missing or mistyped.
    bool moveTurnInto(std::vector<CallTurn>& turns);
    // True when the line holds a whole turn (for counting turns without keeping them).
    bool hasTurn() const { return turnOk_ && turnKeys_ == 31; }
    std::optional<CallReview> takeReview();

private:
    error_code take(Key key, od::value& value, bool narrowByType);

    unsigned wanted_;
    std::optional<std::string_view> type_;
    bool headOk_ = true;
    std::optional<std::string> conversation_;
    std::optional<std::string> at_;
    std::optional<CallFocus> focus_;

    CallTurn turn_;
    unsigned turnKeys_ = 0;
    bool turnOk_ = true;

    std::vector<InsightEntry> insights_;
    bool hasInsights_ = false;
    std::optional<std::vector<CallReview::Topic>> topics_;
    std::optional<std::vector<CallReview::Edit>> edits_;
    std::optional<std::string> reflection_;
    bool reviewOk_ = true;
};

} // namespace wrenfal::json::detail
