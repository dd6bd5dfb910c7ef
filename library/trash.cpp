/*
 * Moves a regular file into a trash folder by rename alone, after writing an info file that
 * records its old path and deletion time. moveToTrash compares devices to pick the home trash or
 * one at the top of the file's own file system, makes the folders, then tries names until one is
 * free in both info/ and files/. Creating the info file exclusively reserves the name, so it comes
 * before the rename and is unlinked again when the write or the rename fails. Failures come back
 * as a TrashError, which describe turns into one line.
 */
#include "library/trash.h"

#include "library/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdio.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace wrenfal {

namespace fs = std::filesystem;

namespace {

// More trashed files of one name than anyone keeps: past this, something is wrong.
constexpr int maxNameTries = 10000;

TrashError failure(TrashError::Kind kind, std::string what, int reason) {
    return {kind, what + ": " + std::strerror(reason)};
}

// The device of `path`, or of its nearest ancestor that exists: where a folder made there would live.
std::optional<dev_t> deviceOfNearest(fs::path path) {
    // Climbs while the path is missing: for /home/u/.local/share/Trash with only /home/u present,
    // three steps up give the device of /home/u.
    for (;;) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0)
            return status.st_dev;
        // ENOTDIR means something above is not a folder, so climbing can still succeed. Other
        // errors, such as a refused search, leave the device unknown.
        if (errno != ENOENT && errno != ENOTDIR)
            return std::nullopt;
        const fs::path parent = path.parent_path();
        // The root is its own parent and a relative path runs out to an empty one; without this
        // check the loop would not end.
        if (parent == path || parent.empty())
            return std::nullopt;
        path = parent;
    }
}

// The top of the file system `folder` is on: the highest ancestor still on its device.
fs::path topDirectory(fs::path folder, dev_t device) {
    for (;;) {
        const fs::path parent = folder.parent_path();
        struct stat status {};
        // With a disk mounted at /mnt/usb, /mnt/usb/a/b climbs to /mnt/usb and stops, because /mnt
        // is on another device. A parent that cannot be examined stops the climb too.
        if (parent == folder || parent.empty() || ::stat(parent.c_str(), &status) != 0 ||
            status.st_dev != device)
            return folder;
        folder = parent;
    }
}

// A folder of the trash: made private when missing; an existing one must be a real folder.
Result<void, TrashError> ensureFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return failure(TrashError::Kind::io, "make " + folder.string(), errno);
    // EEXIST does not say what is there. lstat does not follow links, so a link fails the folder
    // test even when it points to a folder.
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0)
        return failure(TrashError::Kind::io, "look at " + folder.string(), errno);
    if (!S_ISDIR(status.st_mode))
        return TrashError{TrashError::Kind::io, folder.string() + " is not a folder"};
    return {};
}

Result<void, TrashError> ensureTrash(const fs::path& trash) {
    // The trash itself comes first, since mkdir makes one level only.
    for (const fs::path& folder : {trash, trash / "files", trash / "info"}) {
        if (auto made = ensureFolder(folder); !made)
            return made;
    }
    return {};
}

struct Chosen {
    fs::path trash;
    fs::path top; // the Path key is relative to it; empty for the home trash, which keeps absolute paths
};

// The trash of the file system at `top`, in the standard's order: the administrator's
// $top/.Trash/$uid when $top/.Trash is a sticky folder that is no link, else $top/.Trash-$uid, which
// must be this user's own folder.
Result<Chosen, TrashError> topTrash(const fs::path& top) {
    const std::string uid = std::to_string(::getuid());
    struct stat shared {};
    if (::lstat((top / ".Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX) != 0) {
        const fs::path trash = top / ".Trash" / uid;
        // A failure here is not reported: the choice falls through to the user's own folder below.
        if (ensureTrash(trash))
            return Chosen{trash, top};
    }
    const fs::path own = top / (".Trash-" + uid);
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        return failure(TrashError::Kind::noTrashOnDisk,
                       "no trash on the file system at " + top.string() + " (making " + own.string() + ")",
                       errno);
    }
    // Checked before ensureTrash makes anything inside, because the mkdir above also accepts an
    // entry that was already there, whoever owns it.
    struct stat status {};
    if (::lstat(own.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) {
        return TrashError{TrashError::Kind::noTrashOnDisk,
                          own.string() + " is not a folder of this user's, so it is no trash to use"};
    }
    // ensureTrash reports io; here the kind becomes noTrashOnDisk, with the detail kept, as this
    // was the last place to try on that file system.
    if (auto made = ensureTrash(own); !made)
        return TrashError{TrashError::Kind::noTrashOnDisk, made.error().detail};
    return Chosen{own, top};
}

// Local time with no zone offset, to the second. A four-digit year gives 19 characters, well
// within the buffer.
std::string deletionDate(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(text, length);
}

// The n-th name for `name` in a trash: the name itself, then "stem.2.ext", "stem.3.ext", …
std::string candidate(const fs::path& name, int n) {
    // For notes.txt, 1 gives notes.txt and 2 gives notes.2.txt. Only the last extension is split
    // off, so a.tar.gz becomes a.tar.2.gz, and .profile, which has none, becomes .profile.2.
    if (n == 1)
        return name.string();
    return name.stem().string() + "." + std::to_string(n) + name.extension().string();
}

// write may take only part of the bytes, so the rest is offered again. An interrupted call is
// retried; a write of zero counts as failure, so the loop cannot spin.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

namespace trash {

std::optional<fs::path> homeTrash() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // An empty value is not absolute, so it falls through to HOME just as an unset one does.
    if (dataHome && fs::path(dataHome).is_absolute())
        return fs::path(dataHome) / "Trash";
    const char* home = std::getenv("HOME");
    if (home && fs::path(home).is_absolute())
        return fs::path(home) / ".local" / "share" / "Trash";
    return std::nullopt;
}

std::string percentEncoded(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        // Plain char may be signed, and a negative value shifted right would index outside `hex`.
        // A space (0x20) becomes %20, and a two-byte UTF-8 letter C3 A9 becomes %C3%A9.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') ||
                           std::string_view("-._~/").find(c) != std::string_view::npos;
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

Result<TrashedFile, TrashError> moveToTrash(const fs::path& given, const fs::path& homeTrash,
                                            std::chrono::system_clock::time_point deletedAt) {
    // Works on the text alone: dot and dot-dot parts go, which would mislead the climb by
    // parent_path, while a link as the last part stays a link for lstat to see.
    const fs::path file = given.lexically_normal();
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        return failure(errno == ENOENT ? TrashError::Kind::notFound : TrashError::Kind::io,
                       "look at " + file.string(), errno);
    }
    if (!S_ISREG(status.st_mode))
        return TrashError{TrashError::Kind::notRegular, file.string() + " is not a regular file"};

    Chosen chosen;
    // A rename works only within one file system, hence the comparison. An unknown device is an
    // empty optional, which equals no device, so the file's own file system is tried instead.
    if (deviceOfNearest(homeTrash) == status.st_dev) {
        // The data folder it lives in may be missing too on a fresh account.
        if (auto made = files::makePrivateFolder(homeTrash); !made)
            return TrashError{TrashError::Kind::io, made.error().detail};
        if (auto made = ensureTrash(homeTrash); !made)
            return made.error();
        // `top` stays empty, which makes the Path key absolute below.
        chosen.trash = homeTrash;
    } else {
        auto top = topTrash(topDirectory(file.parent_path(), status.st_dev));
        if (!top)
            return top.error();
        chosen = std::move(top).value();
    }

    const std::string original =
        percentEncoded(chosen.top.empty() ? file.string() : file.lexically_relative(chosen.top).string());
    const std::string info =
        "[Trash Info]\nPath=" + original + "\nDeletionDate=" + deletionDate(deletedAt) + "\n";
    for (int n = 1; n <= maxNameTries; ++n) {
        const std::string name = candidate(file.filename(), n);
        const fs::path infoPath = chosen.trash / "info" / (name + ".trashinfo");
        const fs::path target = chosen.trash / "files" / name;
        // The info file first and exclusively: whoever makes it owns the name.
        const files::Descriptor fd(::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            // Another trashed file holds this name, so the next number is tried. Any other error
            // would likely meet every name, so it ends the search.
            if (errno == EEXIST)
                continue;
            return failure(TrashError::Kind::io, "make " + infoPath.string(), errno);
        }
        // Synced before the rename, so that the record of where the file came from is on disk
        // before the file leaves its place.
        if (!writeAll(fd.get(), info) || ::fsync(fd.get()) != 0) {
            // Saved first, because unlink may overwrite errno.
            const int reason = errno;
            ::unlink(infoPath.c_str());
            return failure(TrashError::Kind::io, "write " + infoPath.string(), reason);
        }
        // Never over a file already there (one trashed without its info file, say).
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return TrashedFile{chosen.trash, target, infoPath};
        // The reserved name is given up, or info/ would keep an entry for a file that never
        // arrived.
        const int reason = errno;
        ::unlink(infoPath.c_str());
        // The name was free in info/ but taken in files/.
        if (reason == EEXIST)
            continue;
        // EXDEV can come even when the device numbers match, for instance between two bind mounts
        // of one file system.
        return failure(reason == EXDEV ? TrashError::Kind::noTrashOnDisk : TrashError::Kind::io,
                       "move " + file.string() + " to " + target.string(), reason);
    }
    return TrashError{TrashError::Kind::io, "no free name left in " + (chosen.trash / "files").string()};
}

} // namespace trash

std::string describe(const TrashError& error) {
    switch (error.kind) {
    case TrashError::Kind::notFound:
        return "not found (" + error.detail + ")";
    case TrashError::Kind::notRegular:
        return "not a regular file, so it is not moved to the trash (" + error.detail + ")";
    case TrashError::Kind::noHomeTrash:
        // The one kind whose detail is left out: the sentence already says everything.
        return "no home trash: neither XDG_DATA_HOME nor HOME names a folder";
    case TrashError::Kind::noTrashOnDisk:
        return "no trash can take it: the file is on another file system than the home trash, and that "
               "file system has no usable trash; nothing was deleted (" +
               error.detail + ")";
    case TrashError::Kind::io:
        return "could not move it to the trash; nothing was deleted (" + error.detail + ")";
    }
    // Reached only if `kind` holds a value outside the enum; the switch has no default, so
    // compilers can warn when a new kind is not handled.
    return error.detail;
}

} // namespace wrenfal
