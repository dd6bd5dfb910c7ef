#pragma once

#include "garden.h"
#include "records.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace wrenfal::json {

using Object = nlohmann::ordered_json;

// Keys in declaration order, absent optional fields left out.
Object encode(const CallFocus& focus);
Object encode(const CallTurn& turn);
Object encode(const InsightEntry& insight);
Object encode(const CallReview::Topic& topic);
Object encode(const CallReview::Edit& edit);
Object encode(const CallReview& review);
Object encode(const TreeNode& node);
Object encode(const TimelineCall& call);
Object encode(const TreeSnapshot& snapshot);

// One flat object: the `type` key first, then the value's own keys beside it.
Object typed(std::string_view type, const Object& value);

enum class Slashes { escaped, plain };

// Compact text. Invalid UTF-8 in a string becomes U+FFFD, so a line is never broken.
std::string compact(const Object& value, Slashes slashes);
// Compact text appended straight to `out`, byte for byte as compact() writes the same value, for
// outputs too large to hold twice as a document.
void appendString(std::string& out, std::string_view text, Slashes slashes);
void appendNumber(std::string& out, double value);
void appendCompact(std::string& out, const CallTurn& turn, Slashes slashes);

// Pretty-printed with two spaces, as the export files are.
std::string pretty(const Object& value, Slashes slashes);

// Compact text written value by value straight to `out`, byte for byte as compact() writes the same
// value, for outputs too large to hold once more as a document or made piece by piece. Commas come by
// themselves: before every value or key that follows a value.
class Writer {
public:
    // `afterValue`: `out` already ends with a value of the array or object being written, so the
    // next value or key comes after a comma.
    Writer(std::string& out, Slashes slashes, bool afterValue = false)
        : out_(out)
        , slashes_(slashes)
        , comma_(afterValue) {}

    Writer& beginObject() { return open('{'); }
    Writer& endObject() { return close('}'); }
    Writer& beginArray() { return open('['); }
    Writer& endArray() { return close(']'); }
    Writer& key(std::string_view name);
    Writer& string(std::string_view text);
    Writer& number(double value);
    Writer& boolean(bool value);
    Writer& null();
    Writer& value(const Object& document);
    Writer& value(const CallTurn& turn);

private:
    // Starts a value or a key.
    void next();
    Writer& open(char bracket);
    Writer& close(char bracket);

    std::string& out_;
    Slashes slashes_;
    bool comma_;
};

} // namespace wrenfal::json
