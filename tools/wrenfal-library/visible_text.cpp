#include "visible_text.h"

namespace wrenfal::tool {
namespace {

// The code point a hidden character's UTF-8 bytes at the start of `text` stand for, and their length;
// a length of 0 for any other character.
struct Hidden {
    char32_t codePoint = 0;
    std::size_t length = 0;
};

Hidden hiddenAt(std::string_view text) {
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    const unsigned char first = byte(0);
    if ((first < 0x20 && first != '\t' && first != '\n') || first == 0x7F)
        return {first, 1};
    // U+0080 to U+009F: C2 80 to C2 9F.
    if (first == 0xC2 && text.size() >= 2 && byte(1) >= 0x80 && byte(1) <= 0x9F)
        return {byte(1), 2};
    if (first == 0xE2 && text.size() >= 3) {
        // U+202A to U+202E: E2 80 AA to E2 80 AE; U+2066 to U+2069: E2 81 A6 to E2 81 A9.
        if (byte(1) == 0x80 && byte(2) >= 0xAA && byte(2) <= 0xAE)
            return {char32_t(0x2000 + (byte(2) - 0x80)), 3};
        if (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9)
            return {char32_t(0x2040 + (byte(2) - 0x80)), 3};
    }
    return {};
}

} // namespace

std::string visibleText(std::string_view text) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Hidden hidden = hiddenAt(text.substr(i));
        if (hidden.length == 0) {
            out += text[i++];
            continue;
        }
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += digits[(hidden.codePoint >> shift) & 0xF];
        i += hidden.length;
    }
    return out;
}

} // namespace wrenfal::tool
