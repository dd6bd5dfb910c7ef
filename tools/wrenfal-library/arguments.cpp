/*
 * Turns the program's words into a command line and then into an opened library. Parsing is purely
 * textual; the disk is first touched in openLibrary, which takes the given folder or derives one
 * from the environment values passed in, and then checks that it looks like a library. Failures
 * come back as ToolError values for the caller to print.
 */
#include "arguments.h"

namespace wrenfal::tool {

namespace {

constexpr std::string_view folderOption = "--folder";

bool isOption(std::string_view word) {
    return word.size() > 1 && word.front() == '-';
}

} // namespace

Result<CommandLine, ToolError> parseCommandLine(std::span<const std::string_view> words) {
    CommandLine line;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        std::optional<std::string_view> folder;
        if (word == folderOption) {
            if (i + 1 == words.size()) {
                return ToolError{"--folder needs a folder"};
            }
            // Takes the next word whatever it looks like, so `--folder --help` names a folder
            // called "--help".
            folder = words[++i];
        } else if (word.starts_with(folderOption) && word.substr(folderOption.size()).starts_with('=')) {
            // Skips the option and its equals sign: `--folder=/a` leaves "/a". A word like
            // `--folders` fails the test above and is handled as any other word.
            folder = word.substr(folderOption.size() + 1);
        } else if (word == "--help" || word == "-h") {
            line.help = true;
            // Parsing goes on after the flag, so `--help --bogus` is still an error.
            continue;
        } else if (isOption(word) && line.subcommand.empty()) {
            return ToolError{"unknown option " + std::string(word) + " (try --help)"};
        } else if (line.subcommand.empty()) {
            line.subcommand = word;
            continue;
        } else {
            line.args.emplace_back(word);
            continue;
        }
        // Reached only by the two branches that set `folder`; the others have continued or
        // returned.
        if (line.folder) {
            return ToolError{"--folder given twice"};
        }
        if (folder->empty()) {
            return ToolError{"--folder needs a folder"};
        }
        line.folder = std::filesystem::path(*folder);
    }
    if (line.subcommand.empty() && !line.help) {
        return ToolError{"no subcommand given (try --help)"};
    }
    return line;
}

Result<std::filesystem::path, ToolError> userDataBase(const char* xdgDataHome, const char* home) {
    // A relative or empty value counts as unset and falls through to HOME.
    if (xdgDataHome != nullptr && std::filesystem::path(xdgDataHome).is_absolute()) {
        return std::filesystem::path(xdgDataHome);
    }
    if (home == nullptr || *home == '\0') {
        return ToolError{"neither XDG_DATA_HOME nor HOME is set; give the library with --folder"};
    }
    return std::filesystem::path(home) / ".local" / "share";
}

Result<WrenfalLibrary, ToolError> openLibrary(const std::optional<std::filesystem::path>& folder,
                                              const char* xdgDataHome, const char* home) {
    std::optional<WrenfalLibrary> library;
    if (folder) {
        library.emplace(*folder);
    } else {
        auto base = userDataBase(xdgDataHome, home);
        if (!base) {
            return base.error();
        }
        library.emplace(WrenfalLibrary::onThisDevice(base.value()));
    }
    const std::filesystem::path& path = library->folder();
    std::error_code error;
    // With an error code, a path that cannot be examined is reported as no folder instead of
    // throwing.
    if (!std::filesystem::is_directory(path, error)) {
        return ToolError{"no library folder at " + path.string()};
    }
    if (!std::filesystem::exists(path / "calls", error) &&
        !std::filesystem::exists(path / "profile.json", error)) {
        return ToolError{"not a library folder (no calls folder, no profile.json): " + path.string()};
    }
    return std::move(*library);
}

} // namespace wrenfal::tool
