#pragma once

// The few file-system steps the library needs, on POSIX calls so that modes,
// flushing, links and the one-byte look-back are exactly what they say.

#include "library/library_error.h"
#include "library/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace wrenfal::files {

// Closes on every path out; an error while closing is of no use to anyone here.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor();
    int get() const { return fd_; }
    // For the one close whose failure matters (the data of an atomic write).
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// What tells one version of a file from another: its identity and change
// stamp, times in nanoseconds. The status-change time moves on every write and
// on every change of the other times, so a file put back with its old
// modification time still shows.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file `name` in `folder`, never through a link;
// nothing for anything else, or when it cannot be looked at. It proves only
// that the name still leads to a file with that stamp, not what is read later.
std::optional<FileStamp> stampIn(const Descriptor& folder, const char* name);
// The stamp of what `opened` holds open, a folder for one.
std::optional<FileStamp> stampOf(const Descriptor& opened);

// A regular file opened for reading: never through a symbolic link, and never
// waiting on a named pipe, also one swapped in after the folder was listed.
class InputFile {
public:
    static Result<InputFile, LibraryError> open(const std::filesystem::path& path);
    // The file named by `path`'s last part inside an opened folder: one lookup, not the whole path.
    static Result<InputFile, LibraryError> openIn(const Descriptor& folder,
                                                  const std::filesystem::path& path);

    // The size when it was opened: a writer may be appending, and what it adds
    // later is not read.
    std::uint64_t size() const { return stamp_.size; }
    // Taken on the opened file, so it is the version that is read.
    const FileStamp& stamp() const { return stamp_; }
    // Up to `size` bytes from `offset`; 0 only at the end of the file.
    Result<std::size_t, LibraryError> readAt(char* into, std::size_t size, std::uint64_t offset) const;
    // Where the data from `offset` ends: at the next hole of a sparse file, or
    // at the size. A hole reads as zero bytes.
    std::uint64_t dataEnd(std::uint64_t offset) const;
    // Where data starts again at or after `offset` (inside a hole); the size
    // when none does.
    std::uint64_t dataStart(std::uint64_t offset) const;

private:
    static Result<InputFile, LibraryError> openAt(int folder, const char* name,
                                                  const std::filesystem::path& path);
    InputFile(Descriptor fd, std::filesystem::path path, FileStamp stamp, bool sparse)
        : fd_(std::move(fd))
        , path_(std::move(path))
        , stamp_(stamp)
        , sparse_(sparse) {}
    Descriptor fd_;
    std::filesystem::path path_;
    FileStamp stamp_;
    bool sparse_ = false; // fewer blocks than bytes: only then are holes looked for
};

// Creates the folder (readable by its owner only) and any missing parents.
Result<void, LibraryError> makePrivateFolder(const std::filesystem::path& folder);

// Writes beside the target, flushes, then renames over it; mode 0600.
Result<void, LibraryError> replaceWhole(const std::filesystem::path& path, std::string_view bytes);

// Whether an append may start the file, or only add to one already there.
enum class AppendTo { newOrExisting, existing };

// Appends bytes to a regular file, never through a symbolic link; a new file
// gets mode 0600; a file whose last byte is not a line feed gets one first.
Result<void, LibraryError> appendLine(const std::filesystem::path& path, std::string_view bytes,
                                      AppendTo to = AppendTo::newOrExisting);

// Whether bytes added in `folder` could land now: it is there, on a file system mounted for
// writing, with space left, and writing is allowed. A guess, never a promise.
bool looksWritable(const std::filesystem::path& folder);

// Copies a regular file as a new private file (mode 0600) without following a
// link at either end; holes of a sparse file stay holes.
Result<void, LibraryError> copyRegularFile(const std::filesystem::path& from,
                                           const std::filesystem::path& to);

} // namespace wrenfal::files
