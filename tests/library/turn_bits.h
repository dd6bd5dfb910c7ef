#pragma once

// Turns compared bit for bit: `==` on doubles takes -0 for 0, which a reader must not.
#include "library/records.h"

#include <bit>
#include <cstdint>
#include <vector>

namespace wrenfal::testing {

inline bool sameBits(const CallTurn& a, const CallTurn& b) {
    return a == b && std::bit_cast<std::uint64_t>(a.start) == std::bit_cast<std::uint64_t>(b.start) &&
           std::bit_cast<std::uint64_t>(a.end) == std::bit_cast<std::uint64_t>(b.end);
}

inline bool sameBits(const std::vector<CallTurn>& a, const std::vector<CallTurn>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameBits(a[i], b[i]))
            return false;
    }
    return true;
}

} // namespace wrenfal::testing
