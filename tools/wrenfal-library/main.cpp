// wrenfal-library: lists, snapshots, exports and checks a library folder through the library's code.
#include "arguments.h"
#include "subcommand.h"

#include <cstdlib>
#include <iostream>
#include <span>
#include <string_view>
#include <vector>

namespace wrenfal::tool {
namespace {

constexpr std::string_view program = "wrenfal-library";

// Every subcommand; a new one is one more entry here and its own source file.
constexpr const Subcommand* subcommands[] = {
    &callsCommand,  &snapshotCommand, &exportCommand, &checkCommand,  &searchCommand,
    &layoutCommand, &growthCommand,   &packCommand,   &deleteCommand,
};

// Names must match exactly, case included; null means there is no such subcommand.
const Subcommand* findSubcommand(std::string_view name) {
    for (const Subcommand* command : subcommands) {
        if (command->name == name) {
            return command;
        }
    }
    return nullptr;
}

void printHelp(std::ostream& out) {
    out << "usage: " << program << " [--folder DIR] SUBCOMMAND [ARGS]\n\n"
        << "Reads a Wrenfal library folder (default: $XDG_DATA_HOME/Wrenfal or ~/.local/share/Wrenfal).\n\n";
    for (const Subcommand* command : subcommands) {
        std::string usage(command->name);
        if (!command->arguments.empty()) {
            usage.append(" ").append(command->arguments);
        }
        // Pads the usage to column 36: `delete ID` has 9 characters and gets 27 spaces. A usage of
        // 36 or more gets one space, which also keeps the unsigned subtraction from wrapping.
        out << "  " << usage << std::string(usage.size() < 36 ? 36 - usage.size() : 1, ' ')
            << command->summary << '\n';
    }
    out << "\nExit status: 0 success, 1 check found skipped files or lines or search found nothing, 2 "
           "error.\n";
}

// Messages go to standard error, so redirected output holds only a subcommand's data.
int fail(const ToolError& error) {
    std::cerr << program << ": " << error.message << '\n';
    return static_cast<int>(Exit::error);
}

// The library is opened last, so help and a mistyped subcommand are answered even where there is
// no library. Each failure ends in `fail` and its exit status.
int run(std::span<const std::string_view> words) {
    auto line = parseCommandLine(words);
    if (!line) {
        return fail(line.error());
    }
    if (line.value().help) {
        printHelp(std::cout);
        return std::cout.flush() ? 0 : fail({"cannot write to standard output"});
    }
    const Subcommand* command = findSubcommand(line.value().subcommand);
    if (command == nullptr) {
        return fail({"unknown subcommand \"" + line.value().subcommand + "\" (try --help)"});
    }
    auto library = openLibrary(line.value().folder, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (!library) {
        return fail(library.error());
    }
    const Outcome outcome = command->run({library.value(), line.value().args, std::cout});
    if (!outcome) {
        return fail(outcome.error());
    }
    // Output may sit in the buffer until now, so a full disk or closed pipe can first show here.
    // Without this check a truncated export to standard output would exit as a success.
    if (!std::cout.flush()) {
        return fail({"cannot write to standard output"});
    }
    return static_cast<int>(outcome.value());
}

} // namespace

// The subcommands share this for a surplus word: `check x` yields `check takes no arguments, not
// "x"`.
ToolError unexpectedArgument(const Subcommand& command, std::string_view word) {
    const std::string takes = command.arguments.empty() ? "no arguments" : std::string(command.arguments);
    return {std::string(command.name) + " takes " + takes + ", not \"" + std::string(word) + "\""};
}

} // namespace wrenfal::tool

int main(int argc, char** argv) {
    // Must come before the first input or output; it lets the C++ streams buffer on their own, so
    // output must not be mixed with C's stdio.
    std::ios::sync_with_stdio(false);
    // Skips the program's name, if there is one: with argc 0 the list is empty instead of starting
    // past its end. The views point into argv, which lasts as long as the program.
    const std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    return wrenfal::tool::run(words);
}
