/*
 * Finds a needle in texts regardless of case and cuts a short excerpt around the match. Needle and
 * text are both case-folded and compared as bytes; since folding can change lengths, a match in a
 * non-ASCII text is mapped back to the original through ICU's record of edits. The resulting byte
 * range refers to the caller's text and is what excerpt expects. A search object reuses its
 * buffers between calls, so one object must not be used by two threads at once.
 */
#include "folded_search.h"

#include <algorithm>
#include <climits>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/stringoptions.h>

namespace wrenfal::tool {
namespace {

// Gathers the bits of all bytes; one byte of 0x80 or more leaves the top bit set. Empty text
// counts as ASCII.
bool isAscii(std::string_view text) {
    unsigned char bits = 0;
    for (const char c : text) {
        bits |= static_cast<unsigned char>(c);
    }
    return bits < 0x80;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds `text` into `out`; false when ICU refuses it (not UTF-8, or too long for its 32-bit sizes).
bool fold(std::string_view text, std::string& out, icu::Edits* edits) {
    out.clear();
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT,
                           icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, edits,
                           status);
    return U_SUCCESS(status);
}

bool isContinuation(char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx: in "é" (C3 A9) only A9 matches.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Other control characters are kept, for the output to show or escape.
bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// `text` with every run of white space as one space.
std::string squeezed(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (!isBlank(c)) {
            out += c;
        } else if (out.empty() || out.back() != ' ') {
            out += ' ';
        }
    }
    return out;
}

std::string_view trimmedFront(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

std::string_view trimmedBack(std::string_view text) {
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

FoldedSearch::FoldedSearch(std::string_view needle) {
    if (!fold(needle, needle_, nullptr)) {
        // A needle that cannot be folded becomes an empty one, which find answers with no match.
        needle_.clear();
    }
}

std::optional<TextRange> FoldedSearch::find(std::string_view text) {
    if (needle_.empty()) {
        return std::nullopt;
    }
    // Plain ASCII folds to its lower case, byte for byte: most texts need no ICU and no offset map.
    if (isAscii(text)) {
        folded_.resize(text.size());
        std::transform(text.begin(), text.end(), folded_.begin(), asciiLower);
        const std::size_t at = folded_.find(needle_);
        if (at == std::string::npos) {
            return std::nullopt;
        }
        // Offsets are the same in both texts here. The needle need not have been ASCII itself: "ß"
        // has folded to "ss" and matches in "Strasse".
        return TextRange{at, at + needle_.size()};
    }
    edits_.reset();
    if (!fold(text, folded_, &edits_)) {
        return std::nullopt;
    }
    const std::size_t at = folded_.find(needle_);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // Back from the folded text to the original: a match starting or ending inside what one character
    // folded to takes that whole character.
    UErrorCode status = U_ZERO_ERROR;
    icu::Edits::Iterator first = edits_.getFineIterator();
    icu::Edits::Iterator last = edits_.getFineIterator();
    const auto begin = static_cast<int32_t>(at);
    // The last matched byte, not the one after it, so that the lookup lands in the character where
    // the match ends. The needle is not empty here, so the subtraction cannot wrap.
    const auto back = static_cast<int32_t>(at + needle_.size() - 1);
    if (!first.findDestinationIndex(begin, status) || !last.findDestinationIndex(back, status) ||
        U_FAILURE(status)) {
        return std::nullopt;
    }
    // In a changed character the whole original is taken; in an unchanged run the distance into
    // the run is added. For "ss" in "Straße" the folded match is bytes 4 to 5, both from "ß" at
    // source 4 with length 2, giving the range 4 to 6. For "ra" the unchanged run starts at 1 in
    // both texts, giving 2 to 4.
    const int32_t sourceBegin =
        first.hasChange() ? first.sourceIndex() : first.sourceIndex() + (begin - first.destinationIndex());
    const int32_t sourceEnd = last.hasChange() ? last.sourceIndex() + last.oldLength()
                                               : last.sourceIndex() + (back - last.destinationIndex()) + 1;
    return TextRange{static_cast<std::size_t>(sourceBegin), static_cast<std::size_t>(sourceEnd)};
}

// `match` must lie within `text` and start and end between characters, as the ranges from find do
// for valid UTF-8.
Excerpt excerpt(std::string_view text, TextRange match, std::size_t context) {
    std::size_t from = match.begin;
    for (std::size_t characters = 0; from > 0 && characters < context; ++characters) {
        // Steps back at least one byte and on to a lead byte, so a character of several bytes
        // counts once and is not cut.
        do {
            --from;
        } while (from > 0 && isContinuation(text[from]));
    }
    std::size_t to = match.end;
    for (std::size_t characters = 0; to < text.size() && characters < context; ++characters) {
        do {
            ++to;
        } while (to < text.size() && isContinuation(text[to]));
    }
    std::string_view before = text.substr(from, match.begin - from);
    std::string_view after = text.substr(match.end, to - match.end);
    // Blanks are dropped only at the true ends of the text; beside an ellipsis or the match, a
    // single space stays to show the word break.
    if (from == 0) {
        before = trimmedFront(before);
    }
    if (to == text.size()) {
        after = trimmedBack(after);
    }
    return Excerpt{(from > 0 ? "…" : "") + squeezed(before),
                   squeezed(text.substr(match.begin, match.end - match.begin)),
                   squeezed(after) + (to < text.size() ? "…" : "")};
}

} // namespace wrenfal::tool
