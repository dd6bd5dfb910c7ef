#include "library/json_write.h"

#include <cmath>
#include <cstdint>

namespace wrenfal::json {

namespace {

// Whole numbers as integers, so that 120 is written `120`, not `120.0`. JSON
// has no NaN or infinity: they are written as 0 rather than as a null that
// would make the whole record unreadable.
Object number(double value)
{
    if (!std::isfinite(value)) return std::int64_t{0};
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (value == std::trunc(value) && value >= -limit && value < limit) return static_cast<std::int64_t>(value);
    return value;
}

template <class T> void putOptional(Object& object, const char* key, const std::optional<T>& value)
{
    if (value) object[key] = *value;
}

template <class T> Object list(const std::vector<T>& items)
{
    Object array = Object::array();
    for (const auto& item : items) array.push_back(encode(item));
    return array;
}

std::string escapeSlashes(std::string text, Slashes slashes)
{
    if (slashes == Slashes::plain) return text;
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

Object encode(const CallFocus& focus)
{
    Object object = Object::object();
    object["mode"] = focus.mode;
    putOptional(object, "conversation", focus.conversation);
    putOptional(object, "id", focus.id);
    return object;
}

Object encode(const CallTurn& turn)
{
    Object object = Object::object();
    object["live"] = turn.live;
    object["role"] = turn.role;
    object["text"] = turn.text;
    object["start"] = number(turn.start);
    object["end"] = number(turn.end);
    return object;
}

Object encode(const InsightEntry& insight)
{
    Object object = Object::object();
    object["id"] = insight.id;
    object["title"] = insight.title;
    object["insight"] = insight.insight;
    putOptional(object, "parents", insight.parents);
    return object;
}

Object encode(const CallReview::Topic& topic)
{
    Object object = Object::object();
    object["id"] = topic.id;
    object["title"] = topic.title;
    object["parent"] = topic.parent;
    return object;
}

Object encode(const CallReview::Edit& edit)
{
    Object object = Object::object();
    object["type"] = edit.type;
    object["id"] = edit.id;
    putOptional(object, "title", edit.title);
    putOptional(object, "parent", edit.parent);
    putOptional(object, "pruned", edit.pruned);
    return object;
}

Object encode(const CallReview& review)
{
    Object object = Object::object();
    object["at"] = review.at;
    object["insights"] = list(review.insights);
    if (review.topics) object["topics"] = list(*review.topics);
    if (review.edits) object["edits"] = list(*review.edits);
    putOptional(object, "reflection", review.reflection);
    return object;
}

Object encode(const TreeNode& node)
{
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

Object encode(const TimelineCall& call)
{
    Object object = Object::object();
    object["conversation"] = call.conversation;
    object["at"] = call.at;
    object["insights"] = list(call.insights);
    putOptional(object, "reflection", call.reflection);
    return object;
}

Object encode(const TreeSnapshot& snapshot)
{
    Object object = Object::object();
    putOptional(object, "name", snapshot.name);
    putOptional(object, "firstCallAt", snapshot.firstCallAt);
    object["nodes"] = list(snapshot.nodes);
    object["timeline"] = list(snapshot.timeline);
    object["configured"] = snapshot.configured;
    object["busy"] = snapshot.busy;
    object["paused"] = snapshot.paused;
    object["reviewing"] = snapshot.reviewing;
    object["reviewFailed"] = snapshot.reviewFailed;
    return object;
}

Object typed(std::string_view type, const Object& value)
{
    Object object = Object::object();
    object["type"] = type;
    for (const auto& [key, item] : value.items()) object[key] = item;
    return object;
}

std::string compact(const Object& value, Slashes slashes)
{
    return escapeSlashes(value.dump(-1, ' ', false, Object::error_handler_t::replace), slashes);
}

std::string pretty(const Object& value, Slashes slashes)
{
    return escapeSlashes(value.dump(2, ' ', false, Object::error_handler_t::replace), slashes);
}

} // namespace wrenfal::json
