#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unicode/edits.h>

namespace wrenfal::tool {

// A byte range of a UTF-8 text.
struct TextRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const TextRange&) const = default;
};

// Case-insensitive search by full Unicode case folding ("STRASSE" finds "Straße", "ΣΊΣΥΦΟΣ" finds
// "σίσυφος"), so Chinese and Latin texts are matched alike.
class FoldedSearch {
public:
    explicit FoldedSearch(std::string_view needle);

    // Whether the needle folds to nothing (an empty search would match every text).
    bool empty() const { return needle_.empty(); }

    // The first match in `text`, as the range of `text` it covers: a match that covers only part of
    // what one character folds to ("ss" of "ß") covers that whole character.
    std::optional<TextRange> find(std::string_view text);

private:
    std::string needle_;
    // Reused for every text, so a search over the library allocates rarely.
    std::string folded_;
    icu::Edits edits_;
};

// Up to `context` characters either side of `match`, with runs of white space as one space, and "…"
// where the text goes on.
struct Excerpt {
    std::string before;
    std::string match;
    std::string after;
    bool operator==(const Excerpt&) const = default;
};
Excerpt excerpt(std::string_view text, TextRange match, std::size_t context);

} // namespace wrenfal::tool
