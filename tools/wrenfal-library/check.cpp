/*
 * Reports what reading the library leaves out: first the profile, then each file and line the call
 * listing noted as skipped. Findings go to the output one per line and decide the exit status,
 * while a run without findings prints a single summary with the number of conversations.
 */
#include "subcommand.h"

#include <filesystem>

namespace wrenfal::tool {
namespace {

namespace fs = std::filesystem;

Outcome runCheck(const Invocation& invocation) {
    if (!invocation.args.empty()) {
        return unexpectedArgument(checkCommand, invocation.args.front());
    }
    std::ostream& out = invocation.out;
    bool found = false;

    std::error_code error;
    const fs::path profile = invocation.library.folder() / "profile.json";
    // The link's own status is asked for, so a profile.json that is a dangling link still counts
    // as present and is reported. A missing profile is no finding.
    if (fs::exists(fs::symlink_status(profile, error)) && !invocation.library.name()) {
        out << profile.string() << ": not a readable profile\n";
        found = true;
    }

    // The listing's own reading, so that the check finds exactly what it leaves out.
    std::vector<FileReport> reports;
    const std::size_t conversations = invocation.library.calls(&reports).size();
    for (const FileReport& report : reports) {
        for (const SkippedLine& line : report.lines) {
            out << report.path.string() << ':' << line.number << ": " << describe(line.problem) << '\n';
        }
        if (report.problem) {
            out << report.path.string() << ": " << describe(report) << '\n';
        }
    }
    if (found || !reports.empty()) {
        return Exit::findings;
    }
    out << invocation.library.folder().string() << ": every file and line is read (" << conversations
        << (conversations == 1 ? " conversation" : " conversations") << ")\n";
    return Exit::success;
}

} // namespace

const Subcommand checkCommand{"check", "", "every file and line that reading skips, and why", runCheck};

} // namespace wrenfal::tool
