#pragma once

#include "library/library.h"
#include "library/result.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace wrenfal::tool {

// Exit statuses: success, a check that found skipped files or lines, and any error.
enum class Exit : int { success = 0, findings = 1, error = 2 };

// One line for standard error, without the program's name.
struct ToolError {
    std::string message;
    bool operator==(const ToolError&) const = default;
};

using Outcome = Result<Exit, ToolError>;

// What a subcommand gets: the library it reads, the arguments after its name, and standard output.
struct Invocation {
    const WrenfalLibrary& library;
    const std::vector<std::string>& args;
    std::ostream& out;
};

struct Subcommand {
    std::string_view name;
    std::string_view arguments; // shown after the name in the help text
    std::string_view summary;
    Outcome (*run)(const Invocation&);
};

// Each defined in its own file; main.cpp lists them in its table.
extern const Subcommand callsCommand;
extern const Subcommand snapshotCommand;
extern const Subcommand exportCommand;
extern const Subcommand checkCommand;
extern const Subcommand searchCommand;
extern const Subcommand layoutCommand;
extern const Subcommand growthCommand;
extern const Subcommand deleteCommand;
extern const Subcommand packCommand;

// The error for an argument that a subcommand does not take.
ToolError unexpectedArgument(const Subcommand& command, std::string_view word);

} // namespace wrenfal::tool
