#pragma once

#include "library/result.h"

#include <chrono>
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
    std::uint64_t seed = 1;            // the same seed gives the same bytes
    std::chrono::minutes spacing{37};  // between the conversations' openings
    bool uniqueTitles = false;         // every topic and insight titled apart, as years of use give
    bool pruning = true;               // reviews sometimes prune; a service that never does keeps every node
    std::size_t longConversations = 0; // of `longTurnLines` each, spread over the library
    std::size_t longTurnLines = 2000;
    bool newestAwaitsReview = false;   // the newest conversation ended without its review
    unsigned secondReviewPercent = 10; // the conversations reviewed twice
};

// Years of daily use: `conversations` 8 h apart with unique titles and about 200 turn lines each, a
// few of 2,000, reviews that never prune (about 4.3 tree nodes a conversation) and the newest one
// awaiting its review. About 23 KB a conversation: 24 MB at 1,000, 229 MB at 10,000.
SyntheticLibraryShape yearsOfUse(std::size_t conversations);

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
