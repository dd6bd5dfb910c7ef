#include "library/json_turn_line.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace wrenfal::json {

namespace {

// Moves past `text` when the input starts with it.
bool literal(const char*& at, const char* end, std::string_view text) {
    if (std::size_t(end - at) < text.size() || std::memcmp(at, text.data(), text.size()) != 0)
        return false;
    at += text.size();
    return true;
}

// Bytes that end a run of plain string bytes: a quote, a backslash or a control byte. Eight at a
// time: a byte's high bit is set in the result when it is one of them; a false mark can only
// follow a true one, so the lowest mark is exact.
std::uint64_t stops(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = ones * 0x80;
    const auto zero = [](std::uint64_t v) {
        return (v - ones) & ~v & highs;
    };
    const std::uint64_t control = (word - ones * 0x20) & ~word & highs;
    return zero(word ^ (ones * '"')) | zero(word ^ (ones * '\\')) | control;
}

bool plain(char c) {
    return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\';
}

// The first byte from `at` that is not a plain string byte, or `end`.
const char* skipPlain(const char* at, const char* end) {
    for (; end - at >= 8; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        if (const std::uint64_t found = stops(word))
            return at + std::countr_zero(found) / 8;
    }
    while (at < end && plain(*at))
        ++at;
    return at;
}

// A string of plain bytes and short escapes; a \u escape (a surrogate may stand
// alone), a control byte or a missing quote is left to the full check.
bool string(const char*& at, const char* end) {
    if (at == end || *at != '"')
        return false;
    ++at;
    for (;;) {
        at = skipPlain(at, end);
        if (at == end)
            return false;
        if (*at == '"') {
            ++at;
            return true;
        }
        if (*at != '\\' || end - at < 2)
            return false;
        switch (at[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            at += 2;
            continue;
        default:
            return false;
        }
    }
}

bool digit(const char* at, const char* end) {
    return at < end && *at >= '0' && *at <= '9';
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)? with at most 15 digits before the point, which
// any double holds; exponents are left to the full check.
bool number(const char*& at, const char* end) {
    if (at < end && *at == '-')
        ++at;
    if (!digit(at, end))
        return false;
    if (*at == '0') {
        ++at;
    } else {
        const char* const first = at;
        while (digit(at, end))
            ++at;
        if (at - first > 15)
            return false;
    }
    if (at < end && *at == '.') {
        ++at;
        if (!digit(at, end))
            return false;
        while (digit(at, end))
            ++at;
    }
    return true;
}

} // namespace

std::size_t plainTurnLine(const char* data, std::size_t length) {
    const char* at = data;
    const char* const end = data + length;
    if (!literal(at, end, R"({"type":"turn","live":)") || !string(at, end) ||
        !literal(at, end, R"(,"role":)") || !string(at, end) || !literal(at, end, R"(,"text":)") ||
        !string(at, end) || !literal(at, end, R"(,"start":)") || !number(at, end) ||
        !literal(at, end, R"(,"end":)") || !number(at, end) || !literal(at, end, "}"))
        return 0;
    if (at != end && *at != '\n')
        return 0;
    return std::size_t(at - data);
}

} // namespace wrenfal::json
