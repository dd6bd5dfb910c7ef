#include "library/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <simdjson.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace wrenfal::files {

namespace {

LibraryError failure(std::string_view what, const std::filesystem::path& path, int error)
{
    return LibraryError::io(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

// Closes on every path out; an error while closing is of no use to anyone here.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // For the one close whose failure matters (the data of an atomic write).
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(std::size_t(written));
    }
    return true;
}

} // namespace

bool PaddedBuffer::load(const std::filesystem::path& path)
{
    // Non-blocking, so that a named pipe in the folder cannot stall the listing.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return false;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    // A writer may be appending: read what is there now and no more.
    const auto wanted = std::size_t(status.st_size);
    const auto needed = wanted + simdjson::SIMDJSON_PADDING;
    if (needed > capacity_) {
        data_ = std::make_unique_for_overwrite<char[]>(needed);
        capacity_ = needed;
    }
    std::size_t got = 0;
    while (got < wanted) {
        const auto n = ::read(file.get(), data_.get() + got, wanted - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    size_ = got;
    std::memset(data_.get() + got, 0, simdjson::SIMDJSON_PADDING);
    return true;
}

Result<void, LibraryError> makePrivateFolder(const std::filesystem::path& given)
{
    // "a/b/" names the folder b too, and b is the one that must be private.
    const auto folder = given.has_filename() ? given : given.parent_path();
    std::error_code error;
    if (folder.has_parent_path()) {
        std::filesystem::create_directories(folder.parent_path(), error);
        if (error) return LibraryError::io("create " + folder.parent_path().string() + ": " + error.message());
    }
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // The mode given to mkdir passes through the umask; this one does not.
        if (::chmod(folder.c_str(), 0700) != 0) return failure("chmod", folder, errno);
        return {};
    }
    const int reason = errno;
    struct stat status {};
    if (reason == EEXIST && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return {};
    return failure("create", folder, reason == EEXIST ? ENOTDIR : reason);
}

Result<void, LibraryError> replaceWhole(const std::filesystem::path& path, std::string_view bytes)
{
    std::string aside = path.string() + ".XXXXXX";
    Descriptor file(::mkostemp(aside.data(), O_CLOEXEC)); // mode 0600
    if (file.get() < 0) return failure("create", aside, errno);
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
    if (parent.get() >= 0) ::fsync(parent.get());
    return {};
}

Result<void, LibraryError> appendLine(const std::filesystem::path& path, std::string_view bytes)
{
    Descriptor fresh(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fresh.get() >= 0) {
        if (::fchmod(fresh.get(), 0600) != 0 || !writeAll(fresh.get(), bytes)) return failure("write", path, errno);
        return {};
    }
    if (errno != EEXIST) return failure("create", path, errno);

    Descriptor file(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    if (file.get() < 0) return failure("open", path, errno);
    const auto size = ::lseek(file.get(), 0, SEEK_END);
    if (size < 0) return failure("seek", path, errno);
    std::string repaired;
    if (size > 0) {
        char last = 0;
        const auto got = ::pread(file.get(), &last, 1, size - 1);
        if (got < 0) return failure("read", path, errno);
        if (got == 0 || last != '\n') {
            // The last line was cut off: the new one starts on a line of its own.
            repaired.reserve(bytes.size() + 1);
            repaired.append(1, '\n').append(bytes);
            bytes = repaired;
        }
    }
    if (!writeAll(file.get(), bytes)) return failure("write", path, errno);
    return {};
}

} // namespace wrenfal::files
