#include "subcommand.h"

#include <filesystem>

namespace wrenfal::tool {
namespace {

namespace fs = std::filesystem;

// What a file's problem means for the reader of the check.
std::string explain(const FileReport& report) {
    switch (*report.problem) {
    case FileProblem::unlisted:
        return "cannot be listed: " + report.detail;
    case FileProblem::notRegular:
        return "not a regular file (a link, a folder or a pipe), so it is not listed";
    case FileProblem::badName:
        return "the name is not a conversation id, so it is not listed";
    case FileProblem::unreadable:
        return "cannot be read: " + report.detail;
    case FileProblem::noOpening:
        return "no usable opening line, so the conversation is not listed";
    case FileProblem::otherConversation:
        return "the opening line names conversation \"" + report.detail +
               "\", not the file's own, so it is not listed";
    }
    return "unknown";
}

Outcome runCheck(const Invocation& invocation) {
    if (!invocation.args.empty()) {
        return unexpectedArgument(checkCommand, invocation.args.front());
    }
    std::ostream& out = invocation.out;
    bool found = false;

    std::error_code error;
    const fs::path profile = invocation.library.folder() / "profile.json";
    if (fs::exists(fs::symlink_status(profile, error)) && !invocation.library.name()) {
        out << profile.string() << ": not a readable profile\n";
        found = true;
    }

    // The listing's own reading, so that the check finds exactly what it leaves out.
    std::vector<FileReport> reports;
    invocation.library.calls(&reports);
    for (const FileReport& report : reports) {
        for (const SkippedLine& line : report.lines) {
            out << report.path.string() << ':' << line.number << ": " << describe(line.problem) << '\n';
        }
        if (report.problem) {
            out << report.path.string() << ": " << explain(report) << '\n';
        }
    }
    return found || !reports.empty() ? Exit::findings : Exit::success;
}

} // namespace

const Subcommand checkCommand{"check", "", "every file and line that reading skips, and why", runCheck};

} // namespace wrenfal::tool
