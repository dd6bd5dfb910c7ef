#pragma once

// Moving a file to the desktop's trash, as freedesktop.org's trash standard lays it out: the
// home trash when the file is on the home trash's file system, else the trash at the top of the file's
// own file system. The file is only ever renamed, so a mistake can be undone from the file manager;
// it is never unlinked, and never copied across file systems.

#include "library/result.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace wrenfal {

struct TrashError {
    enum class Kind {
        notFound,      // nothing at the path
        notRegular,    // a link, a folder, a pipe: only regular files are trashed
        noHomeTrash,   // neither XDG_DATA_HOME nor HOME names a folder
        noTrashOnDisk, // the file's file system has no usable trash and the home trash is elsewhere
        io,            // the system refused a step
    };
    Kind kind = Kind::io;
    std::string detail; // what was tried and the system's reason, for a log or a person

    bool operator==(const TrashError&) const = default;
};

// Where a trashed file went.
struct TrashedFile {
    std::filesystem::path trash; // the trash folder (holding files/ and info/)
    std::filesystem::path file;  // the file's new place, in files/
    std::filesystem::path info;  // its .trashinfo, in info/
    bool operator==(const TrashedFile&) const = default;
};

namespace trash {

// The home trash of this environment: $XDG_DATA_HOME/Trash, or $HOME/.local/share/Trash when
// XDG_DATA_HOME is unset or not absolute; nothing when neither gives an absolute folder.
std::optional<std::filesystem::path> homeTrash();

// A path as the trash info's Path key keeps it: bytes outside letters, digits, "-._~" and "/" as %XX.
std::string percentEncoded(const std::string& path);

// Moves the regular file at `file` (absolute) to the trash: into `homeTrash` when both are on one file
// system, else into its file system's $topdir/.Trash/$uid or $topdir/.Trash-$uid. The info file is
// made first, exclusively, with a name no other trashed file has; `deletedAt` is its DeletionDate.
Result<TrashedFile, TrashError> moveToTrash(const std::filesystem::path& file,
                                            const std::filesystem::path& homeTrash,
                                            std::chrono::system_clock::time_point deletedAt);

} // namespace trash

// Why a trash error happened, in one line for a log or a terminal.
std::string describe(const TrashError& error);

} // namespace wrenfal
