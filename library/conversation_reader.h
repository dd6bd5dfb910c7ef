#pragma once

#include "library/library_error.h"
#include "library/records.h"
#include "library/result.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace wrenfal {

namespace files {
class InputFile;
}

// Why a line of a conversation file was left out.
enum class LineProblem {
    notJson,      // not JSON, or not all of it (a cut-off line, for one)
    invalidUtf8,  // not valid UTF-8 (a line cut inside a character, for one)
    notObject,    // JSON, but not an object
    badHead,      // `type` missing or not text, `conversation`/`at` not text, or a broken `focus`
    badTurn,      // a "turn" line without its five fields
    badReview,    // a "review" line that is not a review
    unknownType,  // a `type` other than "call", "turn", "review", "end"
    extraOpening, // a second "call" line (the first one wins)
    tooDeep,      // arrays or objects nested deeper than the readers walk
    tooLong,      // longer than any line written here could be; passed over unread
};

std::string_view describe(LineProblem problem);

struct SkippedLine {
    std::size_t number = 0; // 1-based, counting every line feed
    LineProblem problem = LineProblem::notJson;
    bool operator==(const SkippedLine&) const = default;
};

// Reads conversation files with the tolerant line rules: each line is its own
// JSON document, parsed in place from one padded buffer per file. One reader
// per thread; it keeps its parser's memory between files.
class ConversationReader {
public:
    // How lines are checked: the parser's first stage over the whole file where
    // that gives the same result as line by line, and turn lines of the written
    // shape by a byte check (and read) of their own; or every line on its own
    // through the full check (for comparing the two in tests).
    enum class Batching { wholeFile, lineByLine };

    explicit ConversationReader(Batching batching = Batching::wholeFile);
    ~ConversationReader();
    ConversationReader(ConversationReader&&) noexcept;
    ConversationReader& operator=(ConversationReader&&) noexcept;

    // `data` holds `length` bytes followed by at least `padding` more (any
    // content), so that no line needs copying.
    static constexpr std::size_t padding = 64;
    std::optional<CallRecord> read(const char* data, std::size_t length, std::size_t capacity,
                                   std::vector<SkippedLine>* skipped = nullptr);
    // Copies the text into a padded buffer first.
    std::optional<CallRecord> read(std::string_view text, std::vector<SkippedLine>* skipped = nullptr);
    // The same reading, keeping of the turns only their number.
    std::optional<CallSummary> summarize(std::string_view text, std::vector<SkippedLine>* skipped = nullptr);

    // A line longer than this is skipped without being held whole.
    static constexpr std::size_t maxLineLength = std::size_t{64} << 20;
    // Reads a regular file (never through a link) in pieces of whole lines, so
    // that memory follows the longest line kept, not the file's size; a hole of
    // a sparse file is passed over, not read. Fails only when the file cannot be
    // opened or read.
    Result<std::optional<CallRecord>, LibraryError> readFile(const std::filesystem::path& path,
                                                             std::vector<SkippedLine>* skipped = nullptr);
    // The same reading, with every line checked alike, keeping of the turns only their number.
    Result<std::optional<CallSummary>, LibraryError>
    summarizeFile(const std::filesystem::path& path, std::vector<SkippedLine>* skipped = nullptr);
    // The same, of a file already opened (to look at its stamp first).
    Result<std::optional<CallSummary>, LibraryError>
    summarizeFile(const files::InputFile& file, std::vector<SkippedLine>* skipped = nullptr);

private:
    struct Parser; // the JSON parser and the file buffer, kept from file to file
    struct Reading;
    Result<void, LibraryError> readInto(std::optional<Reading>& into, const files::InputFile& file,
                                        bool keepTurns, std::vector<SkippedLine>* skipped);
    Batching batching_;
    std::unique_ptr<Parser> parser_;
};

} // namespace wrenfal
