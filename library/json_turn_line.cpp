#include "library/json_turn_line.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace wrenfal::json {

namespace {

// Moves past `text` when the input starts with it; its length known here, the comparison is a few
// loads rather than a call.
template <std::size_t size> bool literal(const char*& at, const char* end, const char (&text)[size]) {
    constexpr std::size_t length = size - 1;
    if (std::size_t(end - at) < length || std::memcmp(at, text, length) != 0)
        return false;
    at += length;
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

struct RawString {
    std::string_view inside; // between the quotes, escapes as written
    bool escaped = false;
};

// A string of plain bytes and short escapes; a \u escape (a surrogate may stand
// alone), a control byte or a missing quote is left to the full check.

bool string(const char*& at, const char* end, RawString& raw) {
    if (at == end || *at != '"')
        return false;
    const char* const first = ++at;
    for (;;) {
        at = skipPlain(at, end);
        if (at == end)
            return false;
        if (*at == '"') {
            raw.inside = {first, std::size_t(at - first)};
            ++at;
            return true;
        }
        if (*at != '\\' || end - at < 2)
            return false;
        raw.escaped = true;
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

// A number as it stands in the line, with its digits gathered on the way.
struct RawNumber {
    std::string_view token;
    std::uint64_t value = 0;  // the digits without the point, while there are at most 19
    std::size_t digits = 0;   // before and after the point
    std::size_t fraction = 0; // after the point
    bool negative = false;
};

// Adds the digits from `at` on.
void digits(const char*& at, const char* end, RawNumber& number) {
    for (; digit(at, end); ++at, ++number.digits) {
        if (number.digits < 19)
            number.value = number.value * 10 + std::uint64_t(*at - '0');
    }
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)? with at most 15 digits before the point, which
// any double holds; exponents are left to the full check.
bool number(const char*& at, const char* end, RawNumber& number) {
    const char* const begin = at;
    number.negative = at < end && *at == '-';
    if (number.negative)
        ++at;
    if (!digit(at, end))
        return false;
    if (*at == '0') {
        ++at;
        number.digits = 1;
    } else {
        digits(at, end, number);
        if (number.digits > 15)
            return false;
    }
    if (at < end && *at == '.') {
        ++at;
        if (!digit(at, end))
            return false;
        const std::size_t before = number.digits;
        digits(at, end, number);
        number.fraction = number.digits - before;
    }
    number.token = {begin, std::size_t(at - begin)};
    return true;
}

// The fields of a plain turn line as they stand in its bytes.
struct Pieces {
    RawString live, role, text;
    RawNumber start, end;
};

std::size_t scan(const char* data, std::size_t length, Pieces& pieces) {
    const char* at = data;
    const char* const end = data + length;
    if (!literal(at, end, R"({"type":"turn","live":)") || !string(at, end, pieces.live) ||
        !literal(at, end, R"(,"role":)") || !string(at, end, pieces.role) ||
        !literal(at, end, R"(,"text":)") || !string(at, end, pieces.text) ||
        !literal(at, end, R"(,"start":)") || !number(at, end, pieces.start) ||
        !literal(at, end, R"(,"end":)") || !number(at, end, pieces.end) || !literal(at, end, "}"))
        return 0;
    if (at != end && *at != '\n')
        return 0;
    return std::size_t(at - data);
}

char unescaped(char escape) {
    switch (escape) {
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return escape; // the quote, the backslash and the slash stand for themselves
    }
}

// Only short escapes are left in a scanned string, each a backslash and one byte.
void unescape(const RawString& raw, std::string& out) {
    std::string_view rest = raw.inside;
    if (!raw.escaped) {
        out.assign(rest);
        return;
    }
    out.clear();
    out.reserve(rest.size());
    for (auto slash = rest.find('\\'); slash != rest.npos; slash = rest.find('\\')) {
        out.append(rest.data(), slash);
        out.push_back(unescaped(rest[slash + 1]));
        rest.remove_prefix(slash + 2);
    }
    out.append(rest);
}

// The number correctly rounded, as the full parse reads one of up to 19 digits; a longer one it
// reads its own way (not always correctly rounded), so that one is left to it, as is a value past
// a double's range.
bool decimal(const RawNumber& number, double& out) {
    if (number.digits > 19)
        return false;
    if (number.digits <= 15) {
        // The digits make an integer below 2^53 and the point a power of ten up to 10^15, both
        // exact as doubles, so that one division rounds correctly: far cheaper than from_chars.
        static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const double value = double(number.value) / powers[number.fraction];
        out = number.negative ? -value : value;
        return true;
    }
    const char* const end = number.token.data() + number.token.size();
    const auto [stop, error] = std::from_chars(number.token.data(), end, out);
    return error == std::errc() && stop == end;
}

} // namespace

std::size_t plainTurnLine(const char* data, std::size_t length) {
    Pieces pieces;
    return scan(data, length, pieces);
}

std::size_t plainTurnLine(const char* data, std::size_t length, CallTurn& into) {
    Pieces pieces;
    const std::size_t taken = scan(data, length, pieces);
    double start = 0, end = 0;
    if (!taken || !decimal(pieces.start, start) || !decimal(pieces.end, end))
        return 0;
    unescape(pieces.live, into.live);
    unescape(pieces.role, into.role);
    unescape(pieces.text, into.text);
    into.start = start;
    into.end = end;
    return taken;
}

} // namespace wrenfal::json
