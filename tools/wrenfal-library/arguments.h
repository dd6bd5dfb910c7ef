#pragma once

#include "subcommand.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wrenfal::tool {

// The command line after the program's name: `[--folder DIR] SUBCOMMAND [ARGS]`; the folder
// option may also follow the subcommand, and any other option after it is the subcommand's own.
struct CommandLine {
    std::optional<std::filesystem::path> folder;
    bool help = false;
    std::string subcommand; // empty with --help alone
    std::vector<std::string> args;
    bool operator==(const CommandLine&) const = default;
};

Result<CommandLine, ToolError> parseCommandLine(std::span<const std::string_view> words);

// The folder the app keeps its data under: $XDG_DATA_HOME when it is an absolute path, otherwise
// $HOME/.local/share. Either variable may be null (unset).
Result<std::filesystem::path, ToolError> userDataBase(const char* xdgDataHome, const char* home);

// The library to read: the folder given with --folder, or the user's own through the app's own
// start-up step. Refuses a folder that is not a library (no "calls" folder and no "profile.json").
Result<WrenfalLibrary, ToolError> openLibrary(const std::optional<std::filesystem::path>& folder,
                                              const char* xdgDataHome, const char* home);

} // namespace wrenfal::tool
