#pragma once

#include "library/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace wrenfal::bench {

// The shape of a synthetic library: every conversation has an opening line, `turnLines` turn lines
// (short transcript deltas, mixed Chinese and ASCII, as the voice session stores them), an ending
// line and one or two reviews with insights, topics, edits and sometimes a reflection.
struct SyntheticLibraryShape {
    std::size_t conversations = 0;
    std::size_t turnLines = 0;
    std::uint64_t seed = 1; // the same seed gives the same bytes
};

struct SyntheticLibraryStats {
    std::size_t files = 0;
    std::size_t lines = 0;
    std::size_t bytes = 0;
};

// Writes the library into `folder` (its "calls" folder and "profile.json"), in the library's own line
// format. Refuses a folder that already holds a "calls" folder.
Result<SyntheticLibraryStats, std::string> generateLibrary(const std::filesystem::path& folder,
                                                           const SyntheticLibraryShape& shape);

} // namespace wrenfal::bench
