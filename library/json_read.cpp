/*
 * Reads conversation lines and reviews from JSON with simdjson's on-demand parser, which moves
 * forward through the input once. Small typed readers each consume one value; fields and list walk
 * a container and hand every item to a callback built from those readers. Fields::walk sorts the
 * keys of one flat object, in whatever order they come, into members, and the finished turn or
 * review is taken out afterwards. What nobody asked for still passes through skip, which checks it
 * on the way. readReview and parseReview turn faults and unfit reviews alike into an empty result.
 */
#include "library/json_read.h"

#include "library/json_fields.h"

#include <cstring>
#include <vector>

namespace wrenfal::json {

namespace detail {

namespace {

using simdjson::SUCCESS;

Key classify(std::string_view name) {
    static constexpr std::pair<std::string_view, Key> names[] = {
        {"type", Key::type},
        {"conversation", Key::conversation},
        {"at", Key::at},
        {"focus", Key::focus},
        {"live", Key::live},
        {"role", Key::role},
        {"text", Key::text},
        {"start", Key::start},
        {"end", Key::end},
        {"insights", Key::insights},
        {"topics", Key::topics},
        {"edits", Key::edits},
        {"reflection", Key::reflection},
        {"id", Key::id},
        {"title", Key::title},
        {"insight", Key::insight},
        {"parents", Key::parents},
        {"parent", Key::parent},
        {"mode", Key::mode},
        {"pruned", Key::pruned},
    };
    for (const auto& [known, key] : names) {
        if (name == known)
            return key;
    }
    return Key::other;
}

// Whether the raw key starting at `raw` is exactly `name`. Reading up to one
// byte past the name stays inside the padded input.
template <std::size_t N> bool is(const char* raw, const char (&name)[N]) {
    // N counts the literal's closing zero: for id it is 3, so two bytes are compared and raw[2]
    // must be the quote. That keeps insight from matching insights.
    return std::memcmp(raw, name, N - 1) == 0 && raw[N - 1] == '"';
}

// Keys are matched where they stand in the input; only a key holding a
// backslash (an escape, which the writer never produces) is unescaped first.
error_code keyOf(od::field& field, Key& key) {
    const char* const raw = field.key().raw();
    switch (raw[0]) {
    case 'a':
        key = is(raw, "at") ? Key::at : Key::other;
        break;
    case 'c':
        key = is(raw, "conversation") ? Key::conversation : Key::other;
        break;
    case 'e':
        key = is(raw, "end") ? Key::end : is(raw, "edits") ? Key::edits : Key::other;
        break;
    case 'f':
        key = is(raw, "focus") ? Key::focus : Key::other;
        break;
    case 'i':
        key = is(raw, "id")         ? Key::id
              : is(raw, "insight")  ? Key::insight
              : is(raw, "insights") ? Key::insights
                                    : Key::other;
        break;
    case 'l':
        key = is(raw, "live") ? Key::live : Key::other;
        break;
    case 'm':
        key = is(raw, "mode") ? Key::mode : Key::other;
        break;
    case 'p':
        key = is(raw, "parent")    ? Key::parent
              : is(raw, "parents") ? Key::parents
              : is(raw, "pruned")  ? Key::pruned
                                   : Key::other;
        break;
    case 'r':
        key = is(raw, "role") ? Key::role : is(raw, "reflection") ? Key::reflection : Key::other;
        break;
    case 's':
        key = is(raw, "start") ? Key::start : Key::other;
        break;
    case 't':
        key = is(raw, "type")     ? Key::type
              : is(raw, "text")   ? Key::text
              : is(raw, "title")  ? Key::title
              : is(raw, "topics") ? Key::topics
                                  : Key::other;
        break;
    default:
        key = Key::other;
        break;
    }
    if (key != Key::other)
        return SUCCESS;
    const char* end = raw;
    while (*end != '"' && *end != '\\')
        ++end;
    if (*end == '"')
        return SUCCESS;
    std::string_view name;
    if (auto error = field.unescaped_key().get(name))
        return error;
    key = classify(name);
    return SUCCESS;
}

// A JSON value's kind; an error when the value is not JSON at all.
error_code kindOf(od::value& value, od::json_type& kind) {
    return value.type().get(kind);
}

// A string without escapes is taken where it stands in the input (the parser
// has already checked its UTF-8 and found its closing quote); only strings with
// a backslash are unescaped.
error_code textView(od::value& value, std::string_view& out, bool& ok) {
    // The token may carry white space after the closing quote. For a quoted hi plus one space,
    // back() is the space, the search finds the quote at index 3, and substr(1, 2) gives hi. The
    // view points into the input or, after unescaping, into the parser's buffer, so it must be
    // used or copied while both last.
    const std::string_view token = value.raw_json_token();
    if (token.empty() || token.front() != '"') {
        ok = false;
        return skip(value);
    }
    // The token runs up to the next structural character; the closing quote nearly always ends it.
    const auto close = token.back() == '"' ? token.size() - 1 : token.find_last_of('"');
    // A close of 0 means that the opening quote was the lone one found; the full read below then
    // decides. An empty string has close 1 and yields an empty view.
    if (close > 0 && !std::memchr(token.data() + 1, '\\', close - 1)) {
        od::raw_json_string consumed;
        if (auto error = value.get_raw_json_string().get(consumed))
            return error;
        out = token.substr(1, close - 1);
        return SUCCESS;
    }
    return value.get_string().get(out);
}

// A mistyped value leaves out as it was, and ok can go from true to false but not back, so one
// flag can gather the outcome of many fields.
error_code text(od::value& value, std::string& out, bool& ok) {
    std::string_view view;
    bool typed = true;
    if (auto error = textView(value, view, typed))
        return error;
    if (typed)
        out.assign(view);
    ok = ok && typed;
    return SUCCESS;
}

// A required text field: `seen` collects one bit per required key present.
error_code requiredText(od::value& value, std::string& out, unsigned& seen, unsigned bit, bool& ok) {
    // Set before the value is read: a mistyped key counts as present and shows in ok instead. A
    // repeated key sets the same bit again, and its last well-typed value stands.
    seen |= bit;
    return text(value, out, ok);
}

// Null counts as absent for every optional field.
error_code isNull(od::value& value, bool& null) {
    od::json_type kind;
    if (auto error = kindOf(value, kind))
        return error;
    null = kind == od::json_type::null;
    if (!null)
        return SUCCESS;
    // The kind is judged by the first letter, so a broken word starting with n also gets here;
    // is_null looks at the whole word, and anything but null becomes a fault.
    bool really = false;
    if (auto error = value.is_null().get(really))
        return error;
    return really ? SUCCESS : simdjson::N_ATOM_ERROR;
}

error_code optionalText(od::value& value, std::optional<std::string>& out, bool& ok) {
    bool null = false;
    if (auto error = isNull(value, null))
        return error;
    if (null) {
        out.reset();
        return SUCCESS;
    }
    std::string view;
    bool typed = true;
    if (auto error = text(value, view, typed))
        return error;
    if (typed)
        out = std::move(view);
    ok = ok && typed;
    return SUCCESS;
}

error_code number(od::value& value, double& out, bool& ok) {
    const auto error = value.get_double().get(out);
    // Success and malformed numbers both return here. Just a value of another kind goes on: it is
    // still unread, so skip can walk it.
    if (error != simdjson::INCORRECT_TYPE)
        return error;
    ok = false;
    return skip(value);
}

error_code optionalBool(od::value& value, std::optional<bool>& out, bool& ok) {
    od::json_type kind;
    if (auto error = kindOf(value, kind))
        return error;
    if (kind == od::json_type::null) {
        bool null = false;
        // Null empties the optional, while false is stored as a value; the two mean different
        // things to an edit.
        out.reset();
        return isNull(value, null);
    }
    if (kind != od::json_type::boolean) {
        ok = false;
        return skip(value);
    }
    bool flag = false;
    if (auto error = value.get_bool().get(flag))
        return error;
    out = flag;
    return SUCCESS;
}

// Walks an array, handing each element to `each`; a non-array clears `ok`.
template <class Each> error_code list(od::value& value, bool& ok, Each each) {
    od::json_type kind;
    if (auto error = kindOf(value, kind))
        return error;
    if (kind != od::json_type::array) {
        ok = false;
        return skip(value);
    }
    od::array array;
    if (auto error = value.get_array().get(array))
        return error;
    for (auto element : array) {
        od::value item;
        if (auto error = std::move(element).get(item))
            return error;
        if (auto error = each(item))
            return error;
    }
    return SUCCESS;
}

template <class Each> error_code optionalList(od::value& value, bool& present, bool& ok, Each each) {
    bool null = false;
    if (auto error = isNull(value, null))
        return error;
    present = !null;
    return null ? SUCCESS : list(value, ok, each);
}

// Walks an object, handing each key and value to `each`; a non-object clears `ok`.
template <class Each> error_code fields(od::value& value, bool& ok, Each each) {
    od::json_type kind;
    if (auto error = kindOf(value, kind))
        return error;
    if (kind != od::json_type::object) {
        ok = false;
        return skip(value);
    }
    od::object object;
    if (auto error = value.get_object().get(object))
        return error;
    for (auto entry : object) {
        // Used in place: copying a field costs a stall on every key.
        if (auto error = entry.error())
            return error;
        od::field& field = entry.value_unsafe();
        Key key = Key::other;
        if (auto error = keyOf(field, key))
            return error;
        if (auto error = each(key, field.value()))
            return error;
    }
    return SUCCESS;
}

// The three required keys give 1 + 2 + 4 = 7; without a title the sum is 5 and the insight is
// refused. parents has no bit, since it may be missing.
error_code readInsight(od::value& value, InsightEntry& out, bool& ok) {
    unsigned seen = 0;
    bool fine = true;
    auto error = fields(value, fine, [&](Key key, od::value& item) -> error_code {
        if (key == Key::id)
            return requiredText(item, out.id, seen, 1, fine);
        if (key == Key::title)
            return requiredText(item, out.title, seen, 2, fine);
        if (key == Key::insight)
            return requiredText(item, out.insight, seen, 4, fine);
        if (key == Key::parents) {
            // Gathered apart so that a repeated key replaces the list instead of adding to it.
            // Null and an empty list stay distinct: null keeps the insight off the tree, an empty
            // list puts it on the trunk.
            std::vector<std::string> parents;
            bool present = false;
            auto failed = optionalList(item, present, fine, [&](od::value& parent) {
                return text(parent, parents.emplace_back(), fine);
            });
            if (present)
                out.parents = std::move(parents);
            else
                out.parents.reset();
            return failed;
        }
        return skip(item);
    });
    ok = ok && fine && seen == 7;
    return error;
}

error_code readTopic(od::value& value, CallReview::Topic& out, bool& ok) {
    unsigned seen = 0;
    bool fine = true;
    auto error = fields(value, fine, [&](Key key, od::value& item) -> error_code {
        if (key == Key::id)
            return requiredText(item, out.id, seen, 1, fine);
        if (key == Key::title)
            return requiredText(item, out.title, seen, 2, fine);
        if (key == Key::parent)
            return requiredText(item, out.parent, seen, 4, fine);
        return skip(item);
    });
    ok = ok && fine && seen == 7;
    return error;
}

error_code readEdit(od::value& value, CallReview::Edit& out, bool& ok) {
    unsigned seen = 0;
    bool fine = true;
    auto error = fields(value, fine, [&](Key key, od::value& item) -> error_code {
        if (key == Key::type)
            return requiredText(item, out.type, seen, 1, fine);
        if (key == Key::id)
            return requiredText(item, out.id, seen, 2, fine);
        if (key == Key::title)
            return optionalText(item, out.title, fine);
        if (key == Key::parent)
            return optionalText(item, out.parent, fine);
        if (key == Key::pruned)
            return optionalBool(item, out.pruned, fine);
        return skip(item);
    });
    // Only type and id are required, 1 + 2 = 3. An absent or null title, parent or pruned leaves
    // that part of the node alone when the edit is applied.
    ok = ok && fine && seen == 3;
    return error;
}

} // namespace

bool finished(od::document& document) {
    // simdjson reports OUT_OF_BOUNDS once no token is left. Call this after the value has been
    // walked to its end; earlier, the rest of the value itself would count as trailing input.
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

namespace {

// A scalar that is not used, checked as a read of it would check it.
error_code skipScalar(od::value& value, od::json_type kind) {
    // Each value is really read, not just stepped over, so that a bad escape or a malformed number
    // is found. Containers are handled by the callers and would hit the default.
    switch (kind) {
    case od::json_type::string: {
        std::string_view ignored;
        return value.get_string().get(ignored);
    }
    case od::json_type::number: {
        od::number ignored;
        return value.get_number().get(ignored);
    }
    case od::json_type::boolean: {
        bool ignored = false;
        return value.get_bool().get(ignored);
    }
    case od::json_type::null: {
        bool null = false;
        return isNull(value, null);
    }
    default:
        return simdjson::TAPE_ERROR;
    }
}

} // namespace

error_code skip(od::value& value) {
    od::json_type kind;
    if (auto error = kindOf(value, kind))
        return error;
    if (kind != od::json_type::object && kind != od::json_type::array)
        return skipScalar(value, kind);

    // The containers still open, innermost last: a loop, not a recursion, so that
    // no depth in the input can exhaust the stack; bounded, so that none can
    // exhaust the memory either.
    struct Open {
        od::object_iterator object;
        od::array_iterator array;
        bool isObject = false;
        bool started = false;
    };
    std::vector<Open> open;
    auto enter = [&open](od::value& item, od::json_type type) -> error_code {
        // Tested before opening, with the outermost value counted: 1000 containers may be open,
        // and the 1001st gives the error.
        if (open.size() == maxSkippedDepth)
            return simdjson::DEPTH_ERROR;
        Open next;
        next.isObject = type == od::json_type::object;
        if (next.isObject) {
            od::object object;
            if (auto error = item.get_object().get(object))
                return error;
            if (auto error = object.begin().get(next.object))
                return error;
        } else {
            od::array array;
            if (auto error = item.get_array().get(array))
                return error;
            if (auto error = array.begin().get(next.array))
                return error;
        }
        open.push_back(next);
        return SUCCESS;
    };
    if (auto error = enter(value, kind))
        return error;
    // For [[1],2] the outer array is entered, then the inner one; 1 is read, the inner array ends
    // and is popped, the outer iterator moves on to 2, then ends too and the loop stops.
    while (!open.empty()) {
        // A reference into the vector: enter may reallocate it, so top must not be used after a
        // call to enter.
        Open& top = open.back();
        // Advancing waits until the child from the previous round has been fully walked, because
        // the parser goes through the input in order. begin() already stands on the first item,
        // hence no step in the first round.
        if (top.started) {
            if (top.isObject)
                ++top.object;
            else
                ++top.array;
        }
        top.started = true;
        // The iterators compare with their own end; the operand is not looked at.
        if (top.isObject ? !(top.object != top.object) : !(top.array != top.array)) {
            open.pop_back();
            continue;
        }
        od::value item;
        if (top.isObject) {
            od::field field;
            if (auto error = (*top.object).get(field))
                return error;
            Key key = Key::other;
            // The key is not used, but one with an escape gets unescaped here, so a broken escape
            // in it is a fault.
            if (auto error = keyOf(field, key))
                return error;
            item = field.value();
        } else if (auto error = (*top.array).get(item)) {
            return error;
        }
        if (auto error = kindOf(item, kind))
            return error;
        if (kind == od::json_type::object || kind == od::json_type::array) {
            if (auto error = enter(item, kind))
                return error;
        } else if (auto error = skipScalar(item, kind)) {
            return error;
        }
    }
    return SUCCESS;
}

error_code readFocus(od::value& value, std::optional<CallFocus>& out, bool& ok) {
    bool null = false;
    if (auto error = isNull(value, null))
        return error;
    if (null) {
        out.reset();
        return SUCCESS;
    }
    CallFocus focus;
    unsigned seen = 0;
    bool fine = true;
    auto error = fields(value, fine, [&](Key key, od::value& item) -> error_code {
        if (key == Key::mode)
            return requiredText(item, focus.mode, seen, 1, fine);
        if (key == Key::conversation)
            return optionalText(item, focus.conversation, fine);
        if (key == Key::id)
            return optionalText(item, focus.id, fine);
        return skip(item);
    });
    // mode is the one required key. A focus without it leaves out unchanged and clears ok, whereas
    // null means no focus and is accepted.
    if (fine && seen == 1)
        out = std::move(focus);
    else
        ok = false;
    return error;
}

error_code Fields::walk(od::object object, bool narrowByType) {
    for (auto entry : object) {
        // Used in place: copying a field costs a stall on every key.
        if (auto error = entry.error())
            return error;
        od::field& field = entry.value_unsafe();
        Key key = Key::other;
        if (auto error = keyOf(field, key))
            return error;
        if (auto error = take(key, field.value(), narrowByType))
            return error;
    }
    return SUCCESS;
}

error_code Fields::take(Key key, od::value& value, bool narrowByType) {
    // A key outside the wanted groups breaks out of the switch to the skip at the end, so its
    // value is still walked and its type does not matter.
    const bool forHead = wanted_ & Group::head;
    const bool forTurn = wanted_ & Group::turn;
    const bool forReview = wanted_ & Group::review;
    switch (key) {
    case Key::type: {
        if (!forHead)
            break;
        std::string_view type;
        bool typed = true;
        if (auto error = textView(value, type, typed))
            return error;
        if (!typed) {
            headOk_ = false;
            return SUCCESS;
        }
        // Kept as a view, unlike the other texts, so type() is good only while the input and the
        // parser's buffer last.
        type_ = type;
        // Asked for all groups, the mask is 7; a turn line makes it 3, and an insights key that
        // comes later is then just walked.
        if (narrowByType) {
            // Keys after the type are read only for the kind of line it names.
            if (type == "turn")
                wanted_ = Group::head | Group::turn;
            else if (type == "review")
                wanted_ = Group::head | Group::review;
            else
                wanted_ = Group::head;
        }
        return SUCCESS;
    }
    case Key::at: {
        if (!forHead && !forReview)
            break;
        bool typed = true;
        auto error = optionalText(value, at_, typed);
        headOk_ = headOk_ && typed;
        reviewOk_ = reviewOk_ && typed;
        return error;
    }
    case Key::conversation:
        if (!forHead)
            break;
        return optionalText(value, conversation_, headOk_);
    case Key::focus:
        if (!forHead)
            break;
        return readFocus(value, focus_, headOk_);
    case Key::live:
        if (!forTurn)
            break;
        // The five turn keys set 1, 2, 4, 8 and 16, which add up to the 31 that hasTurn asks for.
        // live is read as text, so a JSON true clears turnOk_.
        turnKeys_ |= 1;
        return text(value, turn_.live, turnOk_);
    case Key::role:
        if (!forTurn)
            break;
        turnKeys_ |= 2;
        return text(value, turn_.role, turnOk_);
    case Key::text:
        if (!forTurn)
            break;
        turnKeys_ |= 4;
        return text(value, turn_.text, turnOk_);
    case Key::start:
        if (!forTurn)
            break;
        turnKeys_ |= 8;
        return number(value, turn_.start, turnOk_);
    case Key::end:
        if (!forTurn)
            break;
        turnKeys_ |= 16;
        return number(value, turn_.end, turnOk_);
    case Key::insights:
        if (!forReview)
            break;
        // Required, unlike topics and edits: null clears reviewOk_, while an empty array is fine.
        // Clearing first makes a repeated key replace the earlier list.
        hasInsights_ = true;
        insights_.clear();
        return list(value, reviewOk_,
                    [&](od::value& item) { return readInsight(item, insights_.emplace_back(), reviewOk_); });
    case Key::topics: {
        if (!forReview)
            break;
        std::vector<CallReview::Topic> topics;
        bool present = false;
        auto error = optionalList(value, present, reviewOk_, [&](od::value& item) {
            return readTopic(item, topics.emplace_back(), reviewOk_);
        });
        // Null ends up like a missing key, and an empty array stays a present, empty list.
        if (present)
            topics_ = std::move(topics);
        else
            topics_.reset();
        return error;
    }
    case Key::edits: {
        if (!forReview)
            break;
        std::vector<CallReview::Edit> edits;
        bool present = false;
        auto error = optionalList(value, present, reviewOk_, [&](od::value& item) {
            return readEdit(item, edits.emplace_back(), reviewOk_);
        });
        if (present)
            edits_ = std::move(edits);
        else
            edits_.reset();
        return error;
    }
    case Key::reflection:
        if (!forReview)
            break;
        return optionalText(value, reflection_, reviewOk_);
    default:
        break;
    }
    return skip(value);
}

bool Fields::moveTurnInto(std::vector<CallTurn>& turns) {
    if (!hasTurn())
        return false;
    // The turn is moved out but its key bits stay set, so call this once for each Fields.
    turns.push_back(std::move(turn_));
    return true;
}

std::optional<CallReview> Fields::takeReview() {
    // One mistyped insight, topic or edit refuses the entire review, as does a missing or null
    // time.
    if (!reviewOk_ || !hasInsights_ || !at_)
        return std::nullopt;
    return CallReview{std::move(*at_), std::move(insights_), std::move(topics_), std::move(edits_),
                      std::move(reflection_)};
}

} // namespace detail

// The value sits in a larger document, so what follows it is left to whoever walks that document.
std::optional<CallReview> readReview(simdjson::ondemand::value value) {
    simdjson::ondemand::object object;
    if (value.get_object().get(object))
        return std::nullopt;
    detail::Fields fields(detail::Fields::review);
    if (fields.walk(object, false))
        return std::nullopt;
    return fields.takeReview();
}

std::optional<CallReview> parseReview(std::string_view text) {
    simdjson::ondemand::parser parser;
    // The parser reads past the end of its input in blocks, so the text is copied with padding.
    // Parser, copy and document must outlive the walk; the review owns its strings and outlives
    // them.
    const simdjson::padded_string padded(text);
    simdjson::ondemand::document document;
    if (parser.iterate(padded).get(document))
        return std::nullopt;
    simdjson::ondemand::object object;
    if (document.get_object().get(object))
        return std::nullopt;
    detail::Fields fields(detail::Fields::review);
    // Two objects in a row, or one with text after it, are refused: the check runs once the first
    // object has been walked.
    if (fields.walk(object, false) || !detail::finished(document))
        return std::nullopt;
    return fields.takeReview();
}

} // namespace wrenfal::json
