#include "library/conversation_reader.h"

#include "library/json_fields.h"

#include <algorithm>
#include <cstring>

namespace wrenfal {

std::string_view describe(LineProblem problem) {
    switch (problem) {
    case LineProblem::notJson:
        return "not JSON, or cut off";
    case LineProblem::invalidUtf8:
        return "not valid UTF-8";
    case LineProblem::notObject:
        return "JSON, but not an object";
    case LineProblem::badHead:
        return "no text type, or a mistyped conversation, at or focus";
    case LineProblem::badTurn:
        return "a turn line without its live, role, text, start and end";
    case LineProblem::badReview:
        return "a review line that is not a review";
    case LineProblem::unknownType:
        return "an unknown type";
    case LineProblem::extraOpening:
        return "a second opening line";
    case LineProblem::tooDeep:
        return "arrays or objects nested more than 1024 deep";
    }
    return "unknown";
}

namespace {

namespace od = simdjson::ondemand;
using json::detail::Fields;

// Files up to this size are first read in one pass of the parser's first
// stage, which costs much less per line than one pass per line.
constexpr std::size_t wholeFileLimit = std::size_t{8} << 20;

// Nearly every line is a turn: one allocation for the list instead of a
// growing series, sized from the file (a turn line is rarely under 100
// bytes) rather than from a count of its lines.
std::size_t expectedTurns(std::size_t length) {
    return length / 100 + 1;
}

struct Assembly {
    std::optional<std::string> conversation;
    std::optional<std::string> at;
    std::optional<CallFocus> focus;
    bool opened = false;
    std::optional<std::string> endedAt;
    std::vector<CallTurn> turns;
    std::vector<CallReview> reviews;
};

LineProblem problemOf(simdjson::error_code error) {
    if (error == simdjson::UTF8_ERROR)
        return LineProblem::invalidUtf8;
    if (error == simdjson::DEPTH_ERROR)
        return LineProblem::tooDeep;
    return LineProblem::notJson;
}

// Walks every field of one parsed document; a JSON fault, or a problem with
// its shape, or the fields for `apply`.
template <class Document>
simdjson::error_code walk(Document& document, Fields& fields, std::optional<LineProblem>& problem) {
    od::object object;
    if (auto error = document.get_object().get(object)) {
        if (error != simdjson::INCORRECT_TYPE)
            return error;
        // Only a whole JSON value is "not an object"; anything else is not JSON.
        od::value value;
        if (auto failed = document.get_value().get(value))
            return failed;
        if (auto failed = json::detail::skip(value))
            return failed;
        problem = LineProblem::notObject;
        return simdjson::SUCCESS;
    }
    if (auto error = fields.walk(object, true))
        return error;
    if (!fields.headOk())
        problem = LineProblem::badHead;
    return simdjson::SUCCESS;
}

// Adds a walked line to the assembly; the problem when the line is skipped.
std::optional<LineProblem> apply(Fields& fields, Assembly& assembly) {
    const auto type = fields.type();
    if (type == "call") {
        if (assembly.opened)
            return LineProblem::extraOpening;
        assembly.opened = true;
        assembly.conversation = std::move(fields.conversation());
        assembly.at = std::move(fields.at());
        assembly.focus = std::move(fields.focus());
        return std::nullopt;
    }
    if (type == "turn") {
        if (!fields.moveTurnInto(assembly.turns))
            return LineProblem::badTurn;
        return std::nullopt;
    }
    if (type == "end") {
        if (fields.at())
            assembly.endedAt = std::move(fields.at());
        else if (assembly.opened)
            assembly.endedAt = assembly.at;
        else
            assembly.endedAt.reset();
        return std::nullopt;
    }
    if (type == "review") {
        auto review = fields.takeReview();
        if (!review)
            return LineProblem::badReview;
        assembly.reviews.push_back(std::move(*review));
        return std::nullopt;
    }
    return LineProblem::unknownType;
}

const unsigned everyGroup = Fields::head | Fields::turn | Fields::review;

std::optional<LineProblem> readLine(od::parser& parser, const char* line, std::size_t length,
                                    std::size_t capacity, Assembly& assembly) {
    od::document document;
    if (auto error = parser.iterate(line, length, capacity).get(document))
        return problemOf(error);
    Fields fields(everyGroup);
    std::optional<LineProblem> problem;
    if (auto error = walk(document, fields, problem))
        return problemOf(error);
    if (!json::detail::finished(document))
        return LineProblem::notJson;
    return problem ? problem : apply(fields, assembly);
}

void readLineByLine(od::parser& parser, const char* data, std::size_t length, std::size_t capacity,
                    Assembly& assembly, std::vector<SkippedLine>* skipped) {
    std::size_t number = 0;
    for (std::size_t from = 0; from < length;) {
        const void* feed = std::memchr(data + from, '\n', length - from);
        const std::size_t to = feed ? std::size_t(static_cast<const char*>(feed) - data) : length;
        ++number;
        if (to > from) {
            // The bytes after the line (its line feed, later lines, the padding) stand in for padding.
            auto problem = readLine(parser, data + from, to - from, capacity - from, assembly);
            if (problem && skipped)
                skipped->push_back({number, *problem});
        }
        from = to + 1;
    }
}

// One pass of the first stage over the whole file, then each document in turn.
// Trusted only when it must agree with reading line by line: every document
// parses without a JSON fault, starts a line, ends on that line with nothing
// but white space after it, and only empty lines lie between documents.
// Otherwise (a cut-off line, a bad byte, two documents on one line) the
// caller starts again line by line.
bool readWholeFile(od::parser& parser, const char* data, std::size_t length, Assembly& assembly,
                   std::vector<SkippedLine>* skipped) {
    od::document_stream stream;
    if (parser.iterate_many(data, length, std::max(length, od::MINIMAL_BATCH_SIZE)).get(stream))
        return false;
    std::size_t next = 0; // where the next document must start (after any empty lines)
    std::size_t number = 0;
    auto emptyLinesUpTo = [&](std::size_t start) {
        for (; next < start; ++next) {
            if (data[next] != '\n')
                return false;
            ++number;
        }
        return true;
    };
    for (auto it = stream.begin(); it != stream.end(); ++it) {
        od::document_reference document;
        if ((*it).get(document))
            return false;
        const std::size_t start = it.current_index();
        if (start < next || start >= length || !emptyLinesUpTo(start))
            return false;
        const void* feed = std::memchr(data + start, '\n', length - start);
        const std::size_t lineEnd = feed ? std::size_t(static_cast<const char*>(feed) - data) : length;
        ++number;
        Fields fields(everyGroup);
        std::optional<LineProblem> problem;
        if (walk(document, fields, problem))
            return false;
        if (!problem)
            problem = apply(fields, assembly);
        if (problem && skipped)
            skipped->push_back({number, *problem});
        next = lineEnd + (feed ? 1 : 0);
    }
    return stream.truncated_bytes() == 0 && emptyLinesUpTo(length);
}

} // namespace

static_assert(ConversationReader::padding >= simdjson::SIMDJSON_PADDING);
static_assert(json::detail::maxSkippedDepth == 1024, "the text of LineProblem::tooDeep names the bound");

struct ConversationReader::Parser {
    od::parser parser;
};

ConversationReader::ConversationReader(Batching batching)
    : batching_(batching)
    , parser_(std::make_unique<Parser>()) {}
ConversationReader::~ConversationReader() = default;
ConversationReader::ConversationReader(ConversationReader&&) noexcept = default;
ConversationReader& ConversationReader::operator=(ConversationReader&&) noexcept = default;

std::optional<CallRecord> ConversationReader::read(const char* data, std::size_t length, std::size_t capacity,
                                                   std::vector<SkippedLine>* skipped) {
    Assembly assembly;
    assembly.turns.reserve(expectedTurns(length));
    const auto reported = skipped ? skipped->size() : 0;
    if (batching_ != Batching::lineByLine && length <= wholeFileLimit &&
        readWholeFile(parser_->parser, data, length, assembly, skipped)) {
    } else {
        assembly = Assembly{};
        assembly.turns.reserve(expectedTurns(length));
        if (skipped)
            skipped->resize(reported);
        readLineByLine(parser_->parser, data, length, capacity, assembly, skipped);
    }
    if (!assembly.opened || !assembly.conversation || !assembly.at)
        return std::nullopt;
    return CallRecord{std::move(*assembly.conversation), std::move(*assembly.at),
                      std::move(assembly.focus),         std::move(assembly.endedAt),
                      std::move(assembly.turns),         std::move(assembly.reviews)};
}

std::optional<CallRecord> ConversationReader::read(std::string_view text, std::vector<SkippedLine>* skipped) {
    std::string padded;
    padded.reserve(text.size() + padding);
    padded.append(text).append(padding, '\0');
    return read(padded.data(), text.size(), padded.size(), skipped);
}

} // namespace wrenfal
