#pragma once

#include <cstddef>
#include <string_view>

namespace wrenfal {

// Far deeper than anything the service sends; what is deeper is refused
// before a reader (or a writer that recurses) ever sees it.
inline constexpr std::size_t maxJsonDepth = 512;

// Whether the arrays and objects of `text` nest at most `limit` deep. One
// pass without recursion; brackets inside strings do not count. It says
// nothing about whether the text is valid JSON.
bool jsonDepthWithin(std::string_view text, std::size_t limit = maxJsonDepth);

} // namespace wrenfal
