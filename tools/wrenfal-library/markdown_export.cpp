#include "markdown_export.h"

#include "visible_text.h"

#include <optional>

namespace wrenfal::tool {
namespace {

// "|" too: a line of cells over a line of dashes would render as a table.
constexpr std::string_view inlineMarkup = "\\`*_[]<>&~|";
// Only at the start of a line: headings, quotes, lists, rules and setext underlines.
constexpr std::string_view lineMarkup = "#>+-=";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAlphanumeric(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

// The length of a domain as a viewer's autolinker takes it: labels of letters, digits, "-" and "_"
// joined by dots, at least two of them, no "_" in the last two; 0 when there is none.
std::size_t domainLength(std::string_view text) {
    std::size_t length = 0;
    while (length < text.size() && (isAlphanumeric(text[length]) ||
                                    std::string_view("-_.").find(text[length]) != std::string_view::npos)) {
        ++length;
    }
    // A dot at the end is punctuation after the domain.
    while (length > 0 && text[length - 1] == '.') {
        --length;
    }
    const std::string_view domain = text.substr(0, length);
    const std::size_t last = domain.rfind('.');
    if (last == std::string_view::npos || domain.find("..") != std::string_view::npos ||
        domain.starts_with('.')) {
        return 0;
    }
    const std::size_t secondLast = domain.rfind('.', last - 1);
    const std::size_t lateFrom = secondLast == std::string_view::npos ? 0 : secondLast;
    return domain.find('_', lateFrom) == std::string_view::npos ? length : 0;
}

// Where a bare link a viewer's autolinker takes starts `line` at `at` ("https://…", "http://…",
// "ftp://…" after anything but a letter or digit; "www.…" after white space or at a line's start),
// its length up to white space or "<", which is where the autolinker ends it and trims what it
// leaves out (trailing punctuation) itself. 0 when no such link starts there.
std::size_t linkLength(std::string_view line, std::size_t at, bool spaceBefore) {
    const std::string_view rest = line.substr(at);
    std::optional<std::size_t> domain; // where the domain starts
    for (const std::string_view scheme : {"https://", "http://", "ftp://"}) {
        if (rest.starts_with(scheme) && (at == 0 || !isAlphanumeric(line[at - 1]))) {
            domain = scheme.size();
        }
    }
    if (!domain && rest.starts_with("www.") && (at > 0 ? isSpace(line[at - 1]) : spaceBefore)) {
        domain = 0;
    }
    if (!domain || domainLength(rest.substr(*domain)) == 0) {
        return 0;
    }
    std::size_t end = *domain;
    while (end < rest.size() && !isSpace(rest[end]) && rest[end] != '<') {
        ++end;
    }
    return end;
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// `spaceBefore`: the line starts the document's line, or follows white space in it.
void appendLine(std::string& out, std::string_view line, bool spaceBefore) {
    while (!line.empty() && isSpace(line.front())) {
        line.remove_prefix(1);
    }
    // "1." and "1)" would start a numbered list.
    std::size_t digits = 0;
    while (digits < line.size() && isDigit(line[digits])) {
        ++digits;
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A viewer links a bare address as it stands, escapes and all: it is written unescaped.
        if (const std::size_t link = linkLength(line, i, spaceBefore)) {
            out += line.substr(i, link);
            i += link;
            // An escape of a "<" that ends it would join the link: the "<" stays as it is where
            // it cannot start a tag.
            if (i < line.size() && line[i] == '<') {
                const bool tagCould = i + 1 < line.size() &&
                                      (isLetter(line[i + 1]) ||
                                       std::string_view("/!?").find(line[i + 1]) != std::string_view::npos);
                out += tagCould ? "\\<" : "<";
            } else {
                --i;
            }
            continue;
        }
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
               markdownText(turn.text, !colon.ends_with(' ')) + "\n\n";
    }
}

} // namespace

std::string markdownText(std::string_view text, bool followsText) {
    std::string out;
    out.reserve(text.size());
    // Viewers end a line at "\r\n", "\r" and "\n" alike, so each starts a line here.
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find_first_of("\r\n", start);
        appendLine(out,
                   visibleText(text.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                                : end - start)),
                   start > 0 || !followsText);
        if (end == std::string_view::npos) {
            return out;
        }
        out += '\n';
        start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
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
