#pragma once

#include <string>
#include <string_view>

namespace wrenfal::tool {

// `text` with every character a terminal or a viewer would act on rather than show written as a
// visible escape ("\u001B"): control characters other than tab and line feed (U+0000 to U+001F,
// U+007F to U+009F) and the bidirectional embeddings, overrides and isolates (U+202A to U+202E,
// U+2066 to U+2069), which can make a line read differently from what it holds.
std::string visibleText(std::string_view text);

} // namespace wrenfal::tool
