#pragma once

// The few file-system steps the library needs, on POSIX calls so that modes,
// flushing and the one-byte look-back are exactly what they say.

#include "library/library_error.h"
#include "library/result.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace wrenfal::files {

// A whole file followed by zeroed padding, reused from file to file.
class PaddedBuffer {
public:
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }

    // Replaces the content with the file's; false when it cannot be read.
    bool load(const std::filesystem::path& path);

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Creates the folder (readable by its owner only) and any missing parents.
Result<void, LibraryError> makePrivateFolder(const std::filesystem::path& folder);

// Writes beside the target, flushes, then renames over it; mode 0600.
Result<void, LibraryError> replaceWhole(const std::filesystem::path& path, std::string_view bytes);

// Appends bytes; a new file gets mode 0600; a file whose last byte is not a
// line feed gets one first.
Result<void, LibraryError> appendLine(const std::filesystem::path& path, std::string_view bytes);

} // namespace wrenfal::files
