#include "library/conversation_reader.h"

#include "library/files.h"
#include "library/json_fields.h"
#include "library/json_turn_line.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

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
        return "arrays or objects nested more than 1000 deep";
    case LineProblem::tooLong:
        return "longer than 64 MiB";
    }
    return "unknown";
}

namespace {

namespace od = simdjson::ondemand;
using json::detail::Fields;

// Pieces up to this size are first read in one pass of the parser's first
// stage, which costs much less per line than one pass per line.
constexpr std::size_t wholeFileLimit = std::size_t{8} << 20;

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// A file is read this much at a time.
constexpr std::size_t pieceLength = wholeFileLimit;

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
    bool keepTurns = true; // false when only their number is wanted
    std::size_t turnCount = 0;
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

// Checks a document that is not an object. A scalar is read through the
// document itself, which knows where the line ends; only the elements of an
// array are walked as values.
template <class Document> simdjson::error_code checkValue(Document& document) {
    od::json_type kind;
    if (auto error = document.type().get(kind))
        return error;
    switch (kind) {
    case od::json_type::array: {
        od::array array;
        if (auto error = document.get_array().get(array))
            return error;
        for (auto element : array) {
            od::value item;
            if (auto error = std::move(element).get(item))
                return error;
            if (auto error = json::detail::skip(item))
                return error;
        }
        return simdjson::SUCCESS;
    }
    case od::json_type::string: {
        std::string_view ignored;
        return document.get_string().get(ignored);
    }
    case od::json_type::number: {
        od::number ignored;
        return document.get_number().get(ignored);
    }
    case od::json_type::boolean: {
        bool ignored = false;
        return document.get_bool().get(ignored);
    }
    case od::json_type::null: {
        bool null = false;
        if (auto error = document.is_null().get(null))
            return error;
        return null ? simdjson::SUCCESS : simdjson::N_ATOM_ERROR;
    }
    case od::json_type::object:
        break;
    }
    return simdjson::INCORRECT_TYPE;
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
        if (auto failed = checkValue(document))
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
        if (assembly.keepTurns ? !fields.moveTurnInto(assembly.turns) : !fields.hasTurn())
            return LineProblem::badTurn;
        ++assembly.turnCount;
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
                    Assembly& assembly, std::size_t& number, std::vector<SkippedLine>* skipped) {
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
                   std::size_t& number, std::vector<SkippedLine>* skipped) {
    od::document_stream stream;
    if (parser.iterate_many(data, length, std::max(length, od::MINIMAL_BATCH_SIZE)).get(stream))
        return false;
    std::size_t next = 0; // where the next document must start (after any empty lines)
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
static_assert(json::detail::maxSkippedDepth == 1000, "the text of LineProblem::tooDeep names the bound");
static_assert(ConversationReader::maxLineLength == std::size_t{64} << 20,
              "the text of LineProblem::tooLong names it");

struct ConversationReader::Parser {
    od::parser parser;
    // Whole lines read from a file, and the start of the next one.
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
};

// One conversation as it is read, piece by piece, each piece whole lines.
struct ConversationReader::Reading {
    Reading(ConversationReader& owner, std::size_t length, bool keepTurns, std::vector<SkippedLine>* lines)
        : reader(owner)
        , skipped(lines) {
        assembly.keepTurns = keepTurns;
        if (keepTurns)
            assembly.turns.reserve(expectedTurns(length));
    }

    void piece(const char* data, std::size_t length, std::size_t capacity) {
        // An editor may put a byte-order mark before the first line: it says nothing in UTF-8.
        if (std::exchange(atStart, false) && std::string_view(data, length).starts_with(byteOrderMark)) {
            data += byteOrderMark.size();
            length -= byteOrderMark.size();
            capacity -= byteOrderMark.size();
        }
        // A byte that is not UTF-8 is rare enough to send the whole piece to the full check.
        if (reader.batching_ == Batching::lineByLine || !simdjson::validate_utf8(data, length)) {
            checkLines(data, length, capacity);
            return;
        }
        // Turn lines of the shape written here are read (or counted) at once; the lines between
        // them are checked in full, a run at a time, before the turn that follows them is kept.
        std::size_t run = 0; // the first line not yet checked
        CallTurn decoded;
        for (std::size_t from = 0; from < length;) {
            const std::size_t turn = assembly.keepTurns
                                         ? json::plainTurnLine(data + from, length - from, decoded)
                                         : json::plainTurnLine(data + from, length - from);
            if (turn) {
                if (run < from)
                    checkLines(data + run, from - run, capacity - run);
                ++number;
                ++assembly.turnCount;
                if (assembly.keepTurns)
                    assembly.turns.push_back(std::move(decoded));
                from += turn + (from + turn < length ? 1 : 0);
                run = from;
                continue;
            }
            const void* feed = std::memchr(data + from, '\n', length - from);
            from = feed ? std::size_t(static_cast<const char*>(feed) - data) + 1 : length;
        }
        if (run < length)
            checkLines(data + run, length - run, capacity - run);
    }

    // Whole lines, each checked in full.
    void checkLines(const char* data, std::size_t length, std::size_t capacity) {
        od::parser& parser = reader.parser_->parser;
        if (reader.batching_ != Batching::lineByLine && length <= wholeFileLimit) {
            // What the piece may change, to start it again line by line.
            const Assembly before{assembly.conversation,
                                  assembly.at,
                                  assembly.focus,
                                  assembly.opened,
                                  assembly.endedAt,
                                  assembly.keepTurns,
                                  assembly.turnCount,
                                  {},
                                  {}};
            const auto turns = assembly.turns.size(), reviews = assembly.reviews.size();
            const auto reported = skipped ? skipped->size() : 0;
            const auto lines = number;
            if (readWholeFile(parser, data, length, assembly, number, skipped))
                return;
            assembly.conversation = before.conversation;
            assembly.at = before.at;
            assembly.focus = before.focus;
            assembly.opened = before.opened;
            assembly.endedAt = before.endedAt;
            assembly.turnCount = before.turnCount;
            assembly.turns.resize(turns);
            assembly.reviews.resize(reviews);
            if (skipped)
                skipped->resize(reported);
            number = lines;
        }
        readLineByLine(parser, data, length, capacity, assembly, number, skipped);
    }

    // A line passed over unread.
    void dropped(LineProblem problem) {
        atStart = false;
        ++number;
        if (skipped)
            skipped->push_back({number, problem});
    }

    bool usable() const { return assembly.opened && assembly.conversation && assembly.at; }

    std::optional<CallRecord> record() {
        if (!usable())
            return std::nullopt;
        return CallRecord{std::move(*assembly.conversation), std::move(*assembly.at),
                          std::move(assembly.focus),         std::move(assembly.endedAt),
                          std::move(assembly.turns),         std::move(assembly.reviews)};
    }

    std::optional<CallSummary> summary() {
        if (!usable())
            return std::nullopt;
        return CallSummary{
            std::move(*assembly.conversation), std::move(*assembly.at), std::move(assembly.focus),
            std::move(assembly.endedAt),       assembly.turnCount,      std::move(assembly.reviews)};
    }

    ConversationReader& reader;
    std::vector<SkippedLine>* skipped;
    Assembly assembly;
    std::size_t number = 0; // lines so far
    bool atStart = true;    // nothing of the file read yet
};

ConversationReader::ConversationReader(Batching batching)
    : batching_(batching)
    , parser_(std::make_unique<Parser>()) {}
ConversationReader::~ConversationReader() = default;
ConversationReader::ConversationReader(ConversationReader&&) noexcept = default;
ConversationReader& ConversationReader::operator=(ConversationReader&&) noexcept = default;

std::optional<CallRecord> ConversationReader::read(const char* data, std::size_t length, std::size_t capacity,
                                                   std::vector<SkippedLine>* skipped) {
    Reading reading(*this, length, true, skipped);
    reading.piece(data, length, capacity);
    return reading.record();
}

namespace {

std::string padded(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + ConversationReader::padding);
    bytes.append(text).append(ConversationReader::padding, '\0');
    return bytes;
}

} // namespace

std::optional<CallRecord> ConversationReader::read(std::string_view text, std::vector<SkippedLine>* skipped) {
    const std::string bytes = padded(text);
    return read(bytes.data(), text.size(), bytes.size(), skipped);
}

std::optional<CallSummary> ConversationReader::summarize(std::string_view text,
                                                         std::vector<SkippedLine>* skipped) {
    const std::string bytes = padded(text);
    Reading reading(*this, text.size(), false, skipped);
    reading.piece(bytes.data(), text.size(), bytes.size());
    return reading.summary();
}

Result<std::optional<CallRecord>, LibraryError>
ConversationReader::readFile(const std::filesystem::path& path, std::vector<SkippedLine>* skipped) {
    auto opened = files::InputFile::open(path);
    if (!opened)
        return opened.error();
    std::optional<Reading> reading;
    if (auto read = readInto(reading, opened.value(), true, skipped); !read)
        return read.error();
    return reading->record();
}

Result<std::optional<CallSummary>, LibraryError>
ConversationReader::summarizeFile(const std::filesystem::path& path, std::vector<SkippedLine>* skipped) {
    auto opened = files::InputFile::open(path);
    if (!opened)
        return opened.error();
    return summarizeFile(opened.value(), skipped);
}

Result<std::optional<CallSummary>, LibraryError>
ConversationReader::summarizeFile(const files::InputFile& file, std::vector<SkippedLine>* skipped) {
    std::optional<Reading> reading;
    if (auto read = readInto(reading, file, false, skipped); !read)
        return read.error();
    return reading->summary();
}

Result<void, LibraryError> ConversationReader::readInto(std::optional<Reading>& into,
                                                        const files::InputFile& file, bool keepTurns,
                                                        std::vector<SkippedLine>* skipped) {
    // The reservation follows what one piece can hold, not what the file claims.
    Reading& reading = into.emplace(*this, std::size_t(std::min<std::uint64_t>(file.size(), pieceLength)),
                                    keepTurns, skipped);
    Parser& memory = *parser_;
    std::size_t held = 0;                   // the start of a line, at the buffer's front
    std::optional<LineProblem> passingOver; // inside a line that is skipped unread
    std::uint64_t at = 0;
    while (at < file.size()) {
        const auto dataEnd = file.dataEnd(at);
        if (dataEnd == at) {
            // A hole reads as zero bytes, which make the line around it no JSON.
            if (!passingOver)
                reading.dropped(*(passingOver = LineProblem::notJson));
            held = 0;
            at = file.dataStart(at);
            continue;
        }
        if (memory.capacity < held + pieceLength + padding) {
            // A line longer than a piece is rare: the buffer then goes straight to
            // the most a line can need, so that it moves once, not once a piece.
            const auto wanted = (held == 0 ? 0 : maxLineLength) + pieceLength + padding;
            auto grown = std::make_unique_for_overwrite<char[]>(wanted);
            if (held > 0)
                std::memcpy(grown.get(), memory.buffer.get(), held);
            memory.buffer = std::move(grown);
            memory.capacity = wanted;
        }
        char* const buffer = memory.buffer.get();
        auto got =
            file.readAt(buffer + held, std::size_t(std::min<std::uint64_t>(pieceLength, dataEnd - at)), at);
        if (!got)
            return got.error();
        if (got.value() == 0)
            break; // cut short while being read: what was there is read
        at += got.value();
        char* fresh = buffer + held;
        std::size_t count = got.value();
        const void* feed = std::memchr(fresh, '\n', count);
        if (!passingOver &&
            held + (feed ? std::size_t(static_cast<const char*>(feed) - fresh) : count) > maxLineLength) {
            reading.dropped(*(passingOver = LineProblem::tooLong));
            held = 0;
        }
        if (passingOver) {
            if (!feed)
                continue;
            passingOver.reset();
            const auto rest = count - std::size_t(static_cast<const char*>(feed) - fresh) - 1;
            std::memmove(buffer, static_cast<const char*>(feed) + 1, rest);
            fresh = buffer;
            count = rest;
        }
        // Only the new bytes can hold a line feed: the held ones are one unfinished line.
        const void* last = ::memrchr(fresh, '\n', count);
        if (!last) {
            held = std::size_t(fresh - buffer) + count;
            continue;
        }
        const auto whole = std::size_t(static_cast<const char*>(last) - buffer) + 1;
        // The bytes after the last line (the next one's start, the rest of the buffer) stand in for padding.
        reading.piece(buffer, whole, memory.capacity);
        held = std::size_t(fresh - buffer) + count - whole;
        std::memmove(buffer, buffer + whole, held);
    }
    if (!passingOver && held > 0)
        reading.piece(memory.buffer.get(), held, memory.capacity);
    return {};
}

} // namespace wrenfal
