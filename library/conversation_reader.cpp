#include "library/conversation_reader.h"

#include "library/json_fields.h"

#include <cstring>

namespace wrenfal {

std::string_view describe(LineProblem problem)
{
    switch (problem) {
    case LineProblem::notJson: return "not a complete JSON text";
    case LineProblem::invalidUtf8: return "not valid UTF-8";
    case LineProblem::notObject: return "not a JSON object";
    case LineProblem::badHead: return "no text type, or a mistyped conversation, at or focus";
    case LineProblem::badTurn: return "a turn line without its live, role, text, start and end";
    case LineProblem::badReview: return "a review line that is not a review";
    case LineProblem::unknownType: return "an unknown type";
    case LineProblem::extraOpening: return "a second opening line";
    }
    return "unknown";
}

namespace {

namespace od = simdjson::ondemand;
using json::detail::Fields;

struct Assembly {
    std::optional<std::string> conversation;
    std::optional<std::string> at;
    std::optional<CallFocus> focus;
    bool opened = false;
    std::optional<std::string> endedAt;
    std::vector<CallTurn> turns;
    std::vector<CallReview> reviews;
};

LineProblem problemOf(simdjson::error_code error)
{
    return error == simdjson::UTF8_ERROR ? LineProblem::invalidUtf8 : LineProblem::notJson;
}

// Reads one line into the assembly; the problem when the line is skipped.
std::optional<LineProblem> readLine(od::parser& parser, const char* line, std::size_t length,
                                    std::size_t capacity, Assembly& assembly)
{
    od::document document;
    if (auto error = parser.iterate(line, length, capacity).get(document)) return problemOf(error);
    od::object object;
    if (auto error = document.get_object().get(object))
        return error == simdjson::INCORRECT_TYPE ? LineProblem::notObject : problemOf(error);
    Fields fields(Fields::head | Fields::turn | Fields::review);
    if (auto error = fields.walk(object, true)) return problemOf(error);
    if (!json::detail::finished(document)) return LineProblem::notJson;
    if (!fields.headOk()) return LineProblem::badHead;

    const auto type = fields.type();
    if (type == "call") {
        if (assembly.opened) return LineProblem::extraOpening;
        assembly.opened = true;
        assembly.conversation = std::move(fields.conversation());
        assembly.at = std::move(fields.at());
        assembly.focus = std::move(fields.focus());
        return std::nullopt;
    }
    if (type == "turn") {
        auto turn = fields.takeTurn();
        if (!turn) return LineProblem::badTurn;
        assembly.turns.push_back(std::move(*turn));
        return std::nullopt;
    }
    if (type == "end") {
        if (fields.at()) assembly.endedAt = std::move(fields.at());
        else if (assembly.opened) assembly.endedAt = assembly.at;
        else assembly.endedAt.reset();
        return std::nullopt;
    }
    if (type == "review") {
        auto review = fields.takeReview();
        if (!review) return LineProblem::badReview;
        assembly.reviews.push_back(std::move(*review));
        return std::nullopt;
    }
    return LineProblem::unknownType;
}

} // namespace

std::optional<CallRecord> ConversationReader::read(const char* data, std::size_t length, std::size_t capacity,
                                                   std::vector<SkippedLine>* skipped)
{
    Assembly assembly;
    std::size_t number = 0;
    for (std::size_t from = 0; from < length;) {
        const void* feed = std::memchr(data + from, '\n', length - from);
        const std::size_t to = feed ? std::size_t(static_cast<const char*>(feed) - data) : length;
        ++number;
        if (to > from) {
            // The bytes after the line (its line feed, later lines, the padding) stand in for padding.
            auto problem = readLine(parser_, data + from, to - from, capacity - from, assembly);
            if (problem && skipped) skipped->push_back({number, *problem});
        }
        from = to + 1;
    }
    if (!assembly.opened || !assembly.conversation || !assembly.at) return std::nullopt;
    return CallRecord{std::move(*assembly.conversation), std::move(*assembly.at), std::move(assembly.focus),
                      std::move(assembly.endedAt), std::move(assembly.turns), std::move(assembly.reviews)};
}

std::optional<CallRecord> ConversationReader::read(std::string_view text, std::vector<SkippedLine>* skipped)
{
    const simdjson::padded_string padded(text);
    return read(padded.data(), padded.size(), padded.size() + simdjson::SIMDJSON_PADDING, skipped);
}

} // namespace wrenfal
