#include "markdown_export.h"

namespace wrenfal::tool {
namespace {

constexpr std::string_view inlineMarkup = "\\`*_[]<>&~";
// Only at the start of a line: headings, quotes, lists, rules and setext underlines.
constexpr std::string_view lineMarkup = "#>+-=";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

void appendLine(std::string& out, std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    // "1." and "1)" would start a numbered list.
    std::size_t digits = 0;
    while (digits < line.size() && isDigit(line[digits])) {
        ++digits;
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        const bool startsLine = i == 0 && lineMarkup.find(c) != std::string_view::npos;
        const bool endsNumber = digits > 0 && i == digits && (c == '.' || c == ')');
        if (startsLine || endsNumber || inlineMarkup.find(c) != std::string_view::npos) {
            out += '\\';
        }
        out += c;
    }
}

void appendInsights(std::string& out, const CallRecord& call, const UserDisplay& display) {
    for (const CallReview& review : call.reviews) {
        for (const InsightEntry& insight : review.insights) {
            out +=
                "## " + markdownText(insight.title) + "\n\n" + markdownText(insight.displayBody()) + "\n\n";
        }
        if (review.reflection) {
            out += "## " + markdownText(display.text("Wrenfal 的留言")) + "\n\n" +
                   markdownText(*review.reflection) + "\n\n";
        }
    }
}

void appendTranscript(std::string& out, const CallRecord& call, const UserDisplay& display) {
    // Chinese puts a full-width colon after the speaker.
    const std::string_view colon = display.language() == WrenfalLanguage::zhCN ? "：" : ": ";
    for (const CallTurn& turn : call.dialogue()) {
        out += "**" + markdownText(display.speaker(turn.role)) + "**" + std::string(colon) +
               markdownText(turn.text) + "\n\n";
    }
}

} // namespace

std::string markdownText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        appendLine(out,
                   text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return out;
        }
        out += '\n';
        start = end + 1;
    }
}

std::string markdownExport(const std::vector<CallRecord>& calls, ExportKind kind,
                           const UserDisplay& display) {
    std::string out;
    for (const CallRecord& call : calls) {
        if (kind == ExportKind::insights && call.reviews.empty()) {
            continue;
        }
        out += "# " + markdownText(display.date(call.at)) + "\n\n";
        if (kind == ExportKind::insights) {
            appendInsights(out, call, display);
        } else {
            appendTranscript(out, call, display);
        }
    }
    return out;
}

} // namespace wrenfal::tool
