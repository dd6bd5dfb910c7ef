/*
 * Holds a generated library on disk for as long as a benchmark needs it, and reads the process's
 * peak memory from /proc, so it depends on Linux.
 */
#include "bench/library/temporary_library.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

namespace wrenfal::bench {

namespace fs = std::filesystem;

TemporaryLibrary::TemporaryLibrary(const SyntheticLibraryShape& shape) {
    std::string pattern = (fs::temp_directory_path() / "wrenfal-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "cannot make a temporary folder for the library\n";
        std::exit(1);
    }
    root_ = pattern;
    const auto stats = generateLibrary(root_, shape);
    if (!stats) {
        std::cerr << "cannot generate the library: " << stats.error() << '\n';
        std::exit(1);
    }
    bytes_ = stats.value().bytes;
}

TemporaryLibrary::~TemporaryLibrary() {
    std::error_code error;
    fs::remove_all(root_, error);
}

void resetPeak() {
    // Writing 5 to clear_refs makes the kernel restart VmHWM from the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The value is in kB, hence the 1024; strtod skips the blanks after the six-character
        // label and stops at the unit.
        if (line.rfind("VmHWM:", 0) == 0)
            return 1024.0 * std::strtod(line.c_str() + 6, nullptr);
    }
    return 0;
}

} // namespace wrenfal::bench
