#pragma once

#include "bench/library/synthetic_library.h"

#include <cstddef>
#include <filesystem>

namespace wrenfal::bench {

// A synthetic library in a temporary folder of its own, removed with it. A benchmark that cannot
// make it cannot run: it says why and exits.
class TemporaryLibrary {
public:
    explicit TemporaryLibrary(const SyntheticLibraryShape& shape);
    TemporaryLibrary(const TemporaryLibrary&) = delete;
    TemporaryLibrary& operator=(const TemporaryLibrary&) = delete;
    ~TemporaryLibrary();

    const std::filesystem::path& folder() const { return root_; }
    std::size_t bytes() const { return bytes_; }

private:
    std::filesystem::path root_;
    std::size_t bytes_ = 0;
};

// The kernel's peak resident size of this process (VmHWM), and its reset to the current size, so
// that generating the library does not count.
void resetPeak();
double peakBytes();

} // namespace wrenfal::bench
