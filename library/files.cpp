/*
 * Reads, stamps, replaces, appends to and copies files through POSIX descriptors, giving failures
 * back as LibraryError values that carry the path and the system's text. Opening to read, or to
 * append to an existing file, goes through openRegular, which checks the descriptor it got. An
 * InputFile keeps the size and sparseness seen at that moment, and its hole lookups work within
 * them. Writing goes through writeAll, and copyRegularFile joins both halves so that holes survive
 * the copy.
 */
#include "library/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace wrenfal::files {

namespace {

// The errno value comes in as an argument, so it is taken before the strings built here can change
// it.
LibraryError failure(std::string_view what, const std::filesystem::path& path, int error) {
    return LibraryError::io(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

// A write may take fewer bytes than offered: of 10 bytes with 4 taken, the loop goes on with the
// other 6. On false, errno still holds the reason, and some of the bytes may already be in the
// file.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(std::size_t(written));
    }
    return true;
}

// Opens `name` in `folder` never through a link and without blocking (a named pipe cannot stall it), then
// checks what was opened, so nothing can be swapped in between. Gives the file and its status.
Result<std::pair<Descriptor, struct stat>, LibraryError> openRegular(int folder, const char* name, int flags,
                                                                     const std::filesystem::path& path) {
    Descriptor file(::openat(folder, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        return failure("open", path, errno);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return failure("stat", path, errno);
    if (!S_ISREG(status.st_mode))
        return LibraryError::io("open " + path.string() + ": not a regular file");
    return std::pair{std::move(file), status};
}

FileStamp stampFrom(const struct stat& status) {
    auto nanoseconds = [](const timespec& time) {
        // Widened before multiplying; 2 s and 5 ns become 2'000'000'005.
        return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return FileStamp{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino),
                     std::uint64_t(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

} // namespace

// Looks the name up without opening it; a link, a folder or a missing file gives nullopt.
std::optional<FileStamp> stampIn(const Descriptor& folder, const char* name) {
    struct stat status {};
    if (::fstatat(folder.get(), name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return stampFrom(status);
}

std::optional<FileStamp> stampOf(const Descriptor& opened) {
    struct stat status {};
    if (::fstat(opened.get(), &status) != 0)
        return std::nullopt;
    return stampFrom(status);
}

Descriptor::~Descriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

Result<InputFile, LibraryError> InputFile::open(const std::filesystem::path& path) {
    return openAt(AT_FDCWD, path.c_str(), path);
}

// Only the last part of `path` is looked up, inside `folder`; the whole path serves the error
// messages.
Result<InputFile, LibraryError> InputFile::openIn(const Descriptor& folder,
                                                  const std::filesystem::path& path) {
    return openAt(folder.get(), path.filename().c_str(), path);
}

Result<InputFile, LibraryError> InputFile::openAt(int folder, const char* name,
                                                  const std::filesystem::path& path) {
    auto opened = openRegular(folder, name, O_RDONLY, path);
    if (!opened)
        return opened.error();
    auto [file, status] = std::move(opened).value();
    // st_blocks counts units of 512 bytes: a file of 1 MiB with 8 blocks has 4096 bytes allocated,
    // so it is treated as sparse.
    const bool sparse = std::uint64_t(status.st_blocks) * 512 < std::uint64_t(status.st_size);
    return InputFile(std::move(file), path, stampFrom(status), sparse);
}

// May give fewer bytes than asked, and 0 at the end of the file. pread takes its own offset, so
// the seeks in dataEnd and dataStart do not disturb it.
Result<std::size_t, LibraryError> InputFile::readAt(char* into, std::size_t size,
                                                    std::uint64_t offset) const {
    for (;;) {
        const auto got = ::pread(fd_.get(), into, size, off_t(offset));
        if (got >= 0)
            return std::size_t(got);
        if (errno != EINTR)
            return failure("read", path_, errno);
    }
}

// Gives `offset` itself when that lies in a hole, which tells the caller to go on from dataStart.
// With data up to 4096 and a hole up to 8192, dataEnd(0) and dataEnd(4096) are both 4096, and
// dataStart(4096) is 8192.
std::uint64_t InputFile::dataEnd(std::uint64_t offset) const {
    if (!sparse_)
        return stamp_.size;
    const auto hole = ::lseek(fd_.get(), off_t(offset), SEEK_HOLE);
    // Without hole support the data runs to the end.
    return hole < 0 ? stamp_.size : std::min(std::uint64_t(hole), stamp_.size);
}

std::uint64_t InputFile::dataStart(std::uint64_t offset) const {
    if (!sparse_)
        return offset;
    const auto data = ::lseek(fd_.get(), off_t(offset), SEEK_DATA);
    // ENXIO: only a hole is left; without hole support everything is data.
    if (data < 0)
        return errno == ENXIO ? stamp_.size : offset;
    return std::min(std::uint64_t(data), stamp_.size);
}

// Missing parents are created with default modes; only the last folder gets 0700. A folder that
// already exists is accepted with the mode it has.
Result<void, LibraryError> makePrivateFolder(const std::filesystem::path& given) {
    // "a/b/" names the folder b too, and b is the one that must be private.
    const auto folder = given.has_filename() ? given : given.parent_path();
    std::error_code error;
    if (folder.has_parent_path()) {
        std::filesystem::create_directories(folder.parent_path(), error);
        if (error)
            return LibraryError::io("create " + folder.parent_path().string() + ": " + error.message());
    }
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // The mode given to mkdir passes through the umask; this one does not.
        if (::chmod(folder.c_str(), 0700) != 0)
            return failure("chmod", folder, errno);
        return {};
    }
    // Saved because the stat below may overwrite errno.
    const int reason = errno;
    struct stat status {};
    if (reason == EEXIST && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return {};
    return failure("create", folder, reason == EEXIST ? ENOTDIR : reason);
}

// The bytes are written and synced under a temporary name in the same folder before the rename, so
// `path` leads to either the old content or the whole new one. A failure up to the rename leaves
// the old file as it was.
Result<void, LibraryError> replaceWhole(const std::filesystem::path& path, std::string_view bytes) {
    std::string aside = path.string() + ".XXXXXX";
    Descriptor file(::mkostemp(aside.data(), O_CLOEXEC)); // mode 0600
    if (file.get() < 0)
        return failure("create", aside, errno);
    // release() gives up ownership before close, so the destructor does not close the descriptor
    // again. An error from close counts as a failed write.
    if (!writeAll(file.get(), bytes) || ::fsync(file.get()) != 0 || ::close(file.release()) != 0) {
        const int reason = errno;
        ::unlink(aside.c_str());
        return failure("write", aside, reason);
    }
    if (::rename(aside.c_str(), path.c_str()) != 0) {
        const int reason = errno;
        ::unlink(aside.c_str());
        return failure("rename", path, reason);
    }
    // Make the rename itself durable.
    Descriptor parent(::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new file is already in place, so a failure here is not reported.
    if (parent.get() >= 0)
        ::fsync(parent.get());
    return {};
}

// The caller's bytes must bring their own line feed: without it, the next call takes the line for
// a cut-off one.
Result<void, LibraryError> appendLine(const std::filesystem::path& path, std::string_view bytes,
                                      AppendTo to) {
    if (to == AppendTo::newOrExisting) {
        // O_EXCL also refuses a link in the file's place, dangling or not.
        Descriptor fresh(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fresh.get() >= 0) {
            if (::fchmod(fresh.get(), 0600) != 0 || !writeAll(fresh.get(), bytes))
                return failure("write", path, errno);
            return {};
        }
        if (errno != EEXIST)
            return failure("create", path, errno);
    }

    // Never through a link: the write stays in the folder.
    auto opened = openRegular(AT_FDCWD, path.c_str(), O_RDWR | O_APPEND, path);
    if (!opened)
        return opened.error();
    Descriptor file = std::move(opened).value().first;
    // O_APPEND places the write at the end whatever the offset; the seek only finds the size, to
    // read the last byte back.
    const auto size = ::lseek(file.get(), 0, SEEK_END);
    if (size < 0)
        return failure("seek", path, errno);
    // Declared out here because `bytes` may point into it until the write is done.
    std::string repaired;
    if (size > 0) {
        char last = 0;
        const auto got = ::pread(file.get(), &last, 1, size - 1);
        if (got < 0)
            return failure("read", path, errno);
        if (got == 0 || last != '\n') {
            // The last line was cut off: the new one starts on a line of its own.
            repaired.reserve(bytes.size() + 1);
            repaired.append(1, '\n').append(bytes);
            bytes = repaired;
        }
    }
    if (!writeAll(file.get(), bytes))
        return failure("write", path, errno);
    return {};
}

bool looksWritable(const std::filesystem::path& folder) {
    struct statvfs space {};
    // f_bavail counts the blocks open to unprivileged users, so space kept for root does not
    // count.
    if (::statvfs(folder.c_str(), &space) != 0 || (space.f_flag & ST_RDONLY) != 0 || space.f_bavail == 0)
        return false;
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;
}

// `to` must not exist yet, since O_EXCL refuses to replace it.
Result<void, LibraryError> copyRegularFile(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
    auto source = InputFile::open(from);
    if (!source)
        return source.error();
    const InputFile& in = source.value();
    Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return failure("create", to, errno);
    if (::fchmod(out.get(), 0600) != 0)
        return failure("chmod", to, errno);
    // Only the data is copied; the holes between come back from the final size.
    std::string piece(std::size_t{1} << 20, '\0');
    // For a file that is all hole this is already its size, so the loop is skipped and ftruncate
    // alone gives the copy its length.
    std::uint64_t at = in.dataStart(0);
    while (at < in.size()) {
        const auto end = in.dataEnd(at);
        if (at == end) {
            at = in.dataStart(at);
            continue;
        }
        auto got = in.readAt(piece.data(), std::size_t(std::min<std::uint64_t>(piece.size(), end - at)), at);
        if (!got)
            return got.error();
        if (got.value() == 0)
            break; // cut short while copying: what is there is copied
        // The seek leaves a gap where the source has a hole, and it reads as zeros.
        if (::lseek(out.get(), off_t(at), SEEK_SET) < 0 ||
            !writeAll(out.get(), std::string_view(piece.data(), got.value())))
            return failure("write", to, errno);
        at += got.value();
    }
    // With data up to 4096 and a hole up to 10000, `at` ends at 10000 and the copy grows to that.
    // If the source was cut short at 3000, the copy ends there.
    if (::ftruncate(out.get(), off_t(std::min(at, in.size()))) != 0)
        return failure("write", to, errno);
    return {};
}

} // namespace wrenfal::files
