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

Outcome runExport(const Invocation& invocation) {
    const auto& args = invocation.args;
    if (args.empty()) {
        return ToolError{"export needs a kind: insights or transcripts"};
    }
    const std::optional<ExportKind> kind = exportKind(args[0]);
    if (!kind) {
        return ToolError{"unknown export kind \"" + args[0] + "\": insights or transcripts"};
    }
    if (args.size() > 2) {
        return unexpectedArgument(exportCommand, args[2]);
    }
    auto data = invocation.library.exportData(*kind);
    if (!data) {
        return ToolError{"export failed: " + data.error().detail};
    }
    if (args.size() == 1) {
        invocation.out << data.value();
        return Exit::success;
    }
    std::ofstream file(args[1], std::ios::binary | std::ios::trunc);
    file << data.value();
    file.close();
    if (!file) {
        return ToolError{"cannot write " + args[1]};
    }
    return Exit::success;
}

} // namespace

const Subcommand exportCommand{"export", "insights|transcripts [FILE]",
                               "the export file's bytes, to FILE or standard output", runExport};

} // namespace wrenfal::tool
