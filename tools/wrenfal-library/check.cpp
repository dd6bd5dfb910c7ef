#include "library/conversation_reader.h"
#include "subcommand.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

namespace wrenfal::tool {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> readWhole(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return std::nullopt;
    }
    const auto size = fs::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    if (error || !file) {
        return std::nullopt;
    }
    std::string text(size, '\0');
    if (!file.read(text.data(), static_cast<std::streamsize>(size))) {
        return std::nullopt;
    }
    return text;
}

// The conversation files the listing reads: "calls/*.jsonl", the extension matched exactly.
Result<std::vector<fs::path>, std::string> conversationFiles(const fs::path& calls) {
    std::error_code error;
    std::vector<fs::path> files;
    for (fs::directory_iterator entry(calls, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().extension() == ".jsonl") {
            files.push_back(entry->path());
        }
    }
    if (error) {
        return error.message();
    }
    std::sort(files.begin(), files.end());
    return files;
}

Outcome runCheck(const Invocation& invocation) {
    if (!invocation.args.empty()) {
        return unexpectedArgument(checkCommand, invocation.args.front());
    }
    std::ostream& out = invocation.out;
    bool found = false;
    const fs::path& folder = invocation.library.folder();

    std::error_code error;
    const fs::path profile = folder / "profile.json";
    if (fs::exists(profile, error) && !invocation.library.name()) {
        out << profile.string() << ": not a readable profile\n";
        found = true;
    }

    const fs::path calls = folder / "calls";
    if (!fs::exists(calls, error)) {
        return found ? Exit::findings : Exit::success;
    }
    auto files = conversationFiles(calls);
    if (!files) {
        out << calls.string() << ": cannot be listed: " << files.error() << '\n';
        return Exit::findings;
    }
    ConversationReader reader;
    for (const fs::path& file : files.value()) {
        const std::optional<std::string> text = readWhole(file);
        if (!text) {
            out << file.string() << ": cannot be read\n";
            found = true;
            continue;
        }
        std::vector<SkippedLine> skipped;
        const bool listed = reader.read(*text, &skipped).has_value();
        for (const SkippedLine& line : skipped) {
            out << file.string() << ':' << line.number << ": " << describe(line.problem) << '\n';
        }
        if (!listed) {
            out << file.string() << ": no usable opening line, so the conversation is not listed\n";
        }
        found = found || !skipped.empty() || !listed;
    }
    return found ? Exit::findings : Exit::success;
}

} // namespace

const Subcommand checkCommand{"check", "", "every file and line that reading skips, and why", runCheck};

} // namespace wrenfal::tool
