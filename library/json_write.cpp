/*
 * Turns the records of a call library into JSON text along two routes. The `encode` functions
 * build an `Object` tree, which `compact` or `pretty` then dumps, while `Writer` and the `append`
 * functions put text straight onto a string without a tree. Both routes share `whole`, so a number
 * comes out alike on either, and both replace broken UTF-8 instead of failing. `Writer` carries
 * one piece of state between calls, whether a comma is due, so its output is well formed only when
 * the caller opens, names and closes things in a valid order.
 */
#include "library/json_write.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace wrenfal::json {

namespace {

// Whole numbers as integers, so that 120 is written `120`, not `120.0`. JSON
// has no NaN or infinity: they are written as 0 rather than as a null that
// would make the whole record unreadable.
std::optional<std::int64_t> whole(double value) {
    if (!std::isfinite(value))
        return 0;
    // The upper bound is exclusive because 2^63 itself does not fit in an int64 and casting it
    // would be undefined, while -2^63 does fit. So 120.0 gives 120, -0.0 gives 0, and 2.5 or 1e300
    // gives nothing and stays a double.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (value == std::trunc(value) && value >= -limit && value < limit)
        return static_cast<std::int64_t>(value);
    return std::nullopt;
}

Object number(double value) {
    if (const auto integer = whole(value))
        return *integer;
    return value;
}

// An empty optional leaves the key out altogether rather than writing null.
template <class T> void putOptional(Object& object, const char* key, const std::optional<T>& value) {
    if (value)
        object[key] = *value;
}

template <class T> Object list(const std::vector<T>& items) {
    // Starts as an array and not as a default `Object`, which is null, so that an empty list is
    // written `[]`.
    Object array = Object::array();
    for (const auto& item : items)
        array.push_back(encode(item));
    return array;
}

// Works on finished JSON text, where a slash can stand only inside a string, so every slash found
// may be escaped without looking at the structure. The dump leaves slashes bare, so none gets
// escaped twice.
std::string escapeSlashes(std::string text, Slashes slashes) {
    if (slashes == Slashes::plain)
        return text;
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

Object encode(const CallFocus& focus) {
    Object object = Object::object();
    object["mode"] = focus.mode;
    putOptional(object, "conversation", focus.conversation);
    putOptional(object, "id", focus.id);
    return object;
}

Object encode(const CallTurn& turn) {
    Object object = Object::object();
    object["live"] = turn.live;
    object["role"] = turn.role;
    object["text"] = turn.text;
    object["start"] = number(turn.start);
    object["end"] = number(turn.end);
    return object;
}

Object encode(const InsightEntry& insight) {
    Object object = Object::object();
    object["id"] = insight.id;
    object["title"] = insight.title;
    object["insight"] = insight.insight;
    putOptional(object, "parents", insight.parents);
    return object;
}

Object encode(const CallReview::Topic& topic) {
    Object object = Object::object();
    object["id"] = topic.id;
    object["title"] = topic.title;
    object["parent"] = topic.parent;
    return object;
}

Object encode(const CallReview::Edit& edit) {
    Object object = Object::object();
    object["type"] = edit.type;
    object["id"] = edit.id;
    putOptional(object, "title", edit.title);
    putOptional(object, "parent", edit.parent);
    putOptional(object, "pruned", edit.pruned);
    return object;
}

Object encode(const CallReview& review) {
    Object object = Object::object();
    object["at"] = review.at;
    object["insights"] = list(review.insights);
    // An absent list leaves out its key, while a present but empty one is written as `[]`, so a
    // reader can tell the two apart. The same holds for the edits.
    if (review.topics)
        object["topics"] = list(*review.topics);
    if (review.edits)
        object["edits"] = list(*review.edits);
    putOptional(object, "reflection", review.reflection);
    return object;
}

Object encode(const TreeNode& node) {
    Object object = Object::object();
    object["id"] = node.id;
    object["title"] = node.title;
    object["parent"] = node.parent;
    object["parents"] = node.parents;
    object["at"] = node.at;
    object["conversation"] = node.conversation;
    object["topic"] = node.topic;
    putOptional(object, "pruned", node.pruned);
    return object;
}

Object encode(const TimelineCall& call) {
    Object object = Object::object();
    object["conversation"] = call.conversation;
    object["at"] = call.at;
    object["insights"] = list(call.insights);
    putOptional(object, "reflection", call.reflection);
    return object;
}

Object encode(const TreeSnapshot& snapshot) {
    Object object = Object::object();
    putOptional(object, "name", snapshot.name);
    putOptional(object, "firstCallAt", snapshot.firstCallAt);
    // Both lists are dereferenced unchecked, so a snapshot must hold them before it is encoded.
    object["nodes"] = list(*snapshot.nodes);
    object["timeline"] = list(*snapshot.timeline);
    object["configured"] = snapshot.configured;
    object["busy"] = snapshot.busy;
    object["paused"] = snapshot.paused;
    object["reviewing"] = snapshot.reviewing;
    object["reviewFailed"] = snapshot.reviewFailed;
    return object;
}

// Copies the members of `value` after setting the type, so a "type" member in `value` itself
// replaces the one passed in.
Object typed(std::string_view type, const Object& value) {
    Object object = Object::object();
    object["type"] = type;
    for (const auto& [key, item] : value.items())
        object[key] = item;
    return object;
}

void appendString(std::string& out, std::string_view text, Slashes slashes) {
    // The maximal-subpart rule: a broken sequence becomes one U+FFFD and the byte that broke it is
    // read again, which is what the document writer's replace handler does.
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    out += '"';
    // Bytes from `run` up to `i` are plain or not yet examined as special; they are copied in one
    // go by `flush`, which must run before anything else is appended or the output would fall out
    // of order.
    std::size_t run = 0; // start of the bytes not yet copied
    std::size_t i = 0;
    const auto flush = [&] {
        out.append(text.substr(run, i - run));
    };
    while (i < text.size()) {
        const unsigned char c = byte(i);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && (c != '/' || slashes == Slashes::plain)) {
            ++i;
            continue;
        }
        flush();
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default: {
                constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            }
            }
            run = ++i;
            continue;
        }
        // Continuation bytes the lead byte needs, and the range allowed for the first of them.
        std::size_t length = 0;
        // The narrowed ranges keep out overlong forms (after E0 and F0), surrogates (after ED) and
        // code points past U+10FFFF (after F4). A lead byte matching no branch, such as a stray
        // 0x80 or C0, keeps length 0 and is invalid by itself.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        }
        std::size_t end = i + 1;
        bool valid = length > 0;
        for (std::size_t k = 0; valid && k < length; ++k, ++end) {
            valid = end < text.size() && byte(end) >= (k == 0 ? low : 0x80) &&
                    byte(end) <= (k == 0 ? high : 0xBF);
        }
        if (valid) {
            out.append(text.substr(i, end - i));
        } else {
            out += replacement;
            // The loop steps `end` once more after the failing byte, hence the step back. For E2
            // 82 41, `end` stops past 41 and returns to it: one U+FFFD replaces E2 82, and 41 is
            // then read as a plain `A`. For text cut off after E2 82, it returns to the text's
            // size.
            if (length > 0)
                --end; // the byte that broke the sequence starts afresh
        }
        run = i = end;
    }
    flush();
    out += '"';
}

void appendNumber(std::string& out, double value) {
    // The library's `to_chars` takes only finite values, which `whole` ensures by giving 0 for the
    // rest. It writes the shortest digits that read back as the same double, well within 64 bytes.
    std::array<char, 64> buffer;
    const auto integer = whole(value);
    char* end = integer ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), *integer).ptr
                        : nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), end);
}

// Keeps the keys in the order `live`, `role`, `text`, `start`, `end` and without white space, as
// `plainTurnLine` expects them after its type.
void appendCompact(std::string& out, const CallTurn& turn, Slashes slashes) {
    out += R"({"live":)";
    appendString(out, turn.live, slashes);
    out += R"(,"role":)";
    appendString(out, turn.role, slashes);
    out += R"(,"text":)";
    appendString(out, turn.text, slashes);
    out += R"(,"start":)";
    appendNumber(out, turn.start);
    out += R"(,"end":)";
    appendNumber(out, turn.end);
    out += '}';
}

// Runs before each key, value or opening bracket. For an object with two members, the flag is
// cleared by the bracket, set by the first key, cleared after its colon, and set again by the
// value, so the second key gets the comma: `{"a":1,"b":2}`.
void Writer::next() {
    if (comma_)
        out_ += ',';
    comma_ = true;
}

Writer& Writer::open(char bracket) {
    next();
    out_ += bracket;
    comma_ = false;
    return *this;
}

Writer& Writer::close(char bracket) {
    out_ += bracket;
    // A closed object or array counts as a finished value, so whatever follows it needs a comma,
    // even when it was empty.
    comma_ = true;
    return *this;
}

Writer& Writer::key(std::string_view name) {
    next();
    appendString(out_, name, slashes_);
    out_ += ':';
    // The value belongs directly after the colon, so the comma that `next` would put before it is
    // called off.
    comma_ = false;
    return *this;
}

Writer& Writer::string(std::string_view text) {
    next();
    appendString(out_, text, slashes_);
    return *this;
}

Writer& Writer::number(double value) {
    next();
    appendNumber(out_, value);
    return *this;
}

Writer& Writer::boolean(bool value) {
    next();
    out_ += value ? "true" : "false";
    return *this;
}

Writer& Writer::null() {
    next();
    out_ += "null";
    return *this;
}

Writer& Writer::value(const Object& document) {
    next();
    out_ += compact(document, slashes_);
    return *this;
}

Writer& Writer::value(const CallTurn& turn) {
    next();
    appendCompact(out_, turn, slashes_);
    return *this;
}

// The `replace` handler writes U+FFFD for broken UTF-8, where the default one would throw. Indent
// -1 keeps it all on one line, and non-ASCII text stays as UTF-8.
std::string compact(const Object& value, Slashes slashes) {
    return escapeSlashes(value.dump(-1, ' ', false, Object::error_handler_t::replace), slashes);
}

std::string pretty(const Object& value, Slashes slashes) {
    return escapeSlashes(value.dump(2, ' ', false, Object::error_handler_t::replace), slashes);
}

} // namespace wrenfal::json
