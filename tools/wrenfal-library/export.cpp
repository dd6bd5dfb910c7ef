/*
 * Writes the insights or transcripts of a library as JSON or Markdown. The arguments are parsed
 * completely before the library is read, and the whole export is built in memory before any output
 * starts, so an error in either step leaves the destination alone. The bytes then go to the named
 * file or, without one, to the invocation's stream.
 */
#include "markdown_export.h"
#include "subcommand.h"

#include <fstream>
#include <optional>

namespace wrenfal::tool {
namespace {

std::optional<ExportKind> exportKind(std::string_view word) {
    if (word == "insights") {
        return ExportKind::insights;
    }
    if (word == "transcripts") {
        return ExportKind::transcripts;
    }
    return std::nullopt;
}

enum class ExportFormat { json, markdown };

// The defaults hold for what the arguments may omit: JSON, and no file, which means the
// invocation's stream. The kind is replaced in every request that parses.
struct ExportRequest {
    ExportKind kind = ExportKind::insights;
    ExportFormat format = ExportFormat::json;
    std::optional<std::string> file;
};

Result<ExportFormat, ToolError> exportFormat(std::string_view word) {
    if (word == "json") {
        return ExportFormat::json;
    }
    if (word == "markdown") {
        return ExportFormat::markdown;
    }
    return ToolError{"unknown export format \"" + std::string(word) + "\": json or markdown"};
}

Result<ExportRequest, ToolError> parseExport(const std::vector<std::string>& args) {
    ExportRequest request;
    // Views into `args`, which outlives them; the file name is copied into the request at the end.
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view format;
        if (args[i] == "--format") {
            if (i + 1 == args.size()) {
                return ToolError{"--format needs json or markdown"};
            }
            format = args[++i];
        } else if (args[i].starts_with("--format=")) {
            // Nine is the length of `--format=`, so `--format=markdown` leaves "markdown". An
            // empty rest is refused by exportFormat.
            format = std::string_view(args[i]).substr(9);
        } else {
            // The format option may stand before, between or after these words; their order alone
            // tells the kind from the file.
            words.push_back(args[i]);
            continue;
        }
        auto parsed = exportFormat(format);
        if (!parsed) {
            return parsed.error();
        }
        // A repeated option overwrites the earlier one: the last format wins.
        request.format = parsed.value();
    }
    if (words.empty()) {
        return ToolError{"export needs a kind: insights or transcripts"};
    }
    const std::optional<ExportKind> kind = exportKind(words[0]);
    if (!kind) {
        return ToolError{"unknown export kind \"" + std::string(words[0]) + "\": insights or transcripts"};
    }
    request.kind = *kind;
    if (words.size() > 2) {
        return unexpectedArgument(exportCommand, words[2]);
    }
    if (words.size() == 2) {
        request.file = std::string(words[1]);
    }
    return request;
}

Result<std::string, ToolError> exportBytes(const WrenfalLibrary& library, const ExportRequest& request) {
    if (request.format == ExportFormat::markdown) {
        // Markdown is rendered here from the call records, while JSON below comes ready-made from
        // the library.
        return markdownExport(library.calls(), request.kind, UserDisplay::fromUserSettings());
    }
    auto data = library.exportData(request.kind);
    if (!data) {
        return ToolError{"export failed: " + data.error().detail};
    }
    return std::move(data.value());
}

Outcome runExport(const Invocation& invocation) {
    auto request = parseExport(invocation.args);
    if (!request) {
        return request.error();
    }
    auto data = exportBytes(invocation.library, request.value());
    if (!data) {
        return data.error();
    }
    if (!request.value().file) {
        invocation.out << data.value();
        return Exit::success;
    }
    const std::string& path = *request.value().file;
    // Opening truncates an existing file, which is why the data has to be complete by now.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << data.value();
    // Closing flushes the last buffered bytes, so the one check below covers a failed open, write
    // or flush.
    file.close();
    if (!file) {
        return ToolError{"cannot write " + path};
    }
    return Exit::success;
}

} // namespace

const Subcommand exportCommand{
    "export", "insights|transcripts [FILE]",
    "the export file's bytes (Markdown with --format markdown), to FILE or standard output", runExport};

} // namespace wrenfal::tool
