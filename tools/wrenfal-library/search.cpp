#include "folded_search.h"
#include "library/json_write.h"
#include "library/parallel.h"
#include "subcommand.h"
#include "user_display.h"
#include "visible_text.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <ranges>
#include <unistd.h>

namespace wrenfal::tool {
namespace {

// Characters of context either side of a match.
constexpr std::size_t excerptContext = 30;
// Conversations read and searched at once: enough to keep every processor busy past a few long ones.
constexpr std::size_t searchBatch = 64;

struct Query {
    std::string text;
    bool json = false;
};

// How a match is set off in a line: bold on a terminal, Markdown's marks where the output is kept.
struct Emphasis {
    std::string_view open;
    std::string_view close;
};
constexpr Emphasis marks{"**", "**"};
constexpr Emphasis bold{"\033[1m", "\033[22m"};

Result<Query, ToolError> parseQuery(const std::vector<std::string>& args) {
    std::optional<std::string> text;
    bool json = false;
    bool options = true;
    for (const std::string& word : args) {
        if (options && word == "--json") {
            json = true;
        } else if (options && word == "--") {
            options = false;
        } else if (options && word.starts_with("--")) {
            return ToolError{"unknown search option " + word + " (try --help)"};
        } else if (!text) {
            text = word;
        } else {
            return unexpectedArgument(searchCommand, word);
        }
    }
    if (!text) {
        return ToolError{"search needs a text to look for"};
    }
    return Query{std::move(*text), json};
}

// The hits of one conversation as output lines, newest first: its reviews, then what was said.
class ConversationHits {
public:
    ConversationHits(const Query& query, const UserDisplay& display, Emphasis emphasis)
        : query_(query)
        , display_(display)
        , emphasis_(emphasis)
        , search_(query.text) {}

    std::string of(const CallRecord& call) {
        call_ = &call;
        date_.reset();
        std::string lines;
        for (const CallReview& review : std::views::reverse(call.reviews)) {
            for (const InsightEntry& insight : review.insights) {
                // One hit per insight: its title, or else its body.
                look(lines, "insight", nullptr, insight.title) ||
                    look(lines, "insight", nullptr, insight.displayBody());
            }
            if (review.reflection) {
                look(lines, "reflection", nullptr, *review.reflection);
            }
        }
        const std::vector<CallTurn> dialogue = call.dialogue();
        for (const CallTurn& turn : std::views::reverse(dialogue)) {
            look(lines, "turn", &turn.role, turn.text);
        }
        return lines;
    }

private:
    bool look(std::string& lines, std::string_view kind, const std::string* role, std::string_view text) {
        const auto match = search_.find(text);
        if (match) {
            print(lines, kind, role, excerpt(text, *match, excerptContext));
        }
        return match.has_value();
    }

    void print(std::string& lines, std::string_view kind, const std::string* role, const Excerpt& found) {
        // Formatted once per conversation, and only for one with hits.
        if (!date_) {
            date_ = display_.date(call_->at);
        }
        if (!query_.json) {
            // Never a raw control character or direction override on the user's terminal.
            lines.append(call_->conversation).append("\t").append(*date_).append("\t").append(kind);
            lines.append("\t")
                .append(visibleText(found.before))
                .append(emphasis_.open)
                .append(visibleText(found.match))
                .append(emphasis_.close);
            lines.append(visibleText(found.after)).append("\n");
            return;
        }
        json::Object hit;
        hit["conversation"] = call_->conversation;
        hit["at"] = call_->at;
        hit["date"] = *date_;
        hit["kind"] = kind;
        if (role != nullptr) {
            hit["role"] = *role;
        }
        hit["before"] = found.before;
        hit["match"] = found.match;
        hit["after"] = found.after;
        lines.append(json::compact(hit, json::Slashes::plain)).append("\n");
    }

    const Query& query_;
    const UserDisplay& display_;
    Emphasis emphasis_;
    FoldedSearch search_;
    const CallRecord* call_ = nullptr;
    std::optional<std::string> date_;
};

Outcome runSearch(const Invocation& invocation) {
    auto query = parseQuery(invocation.args);
    if (!query) {
        return query.error();
    }
    if (FoldedSearch(query.value().text).empty()) {
        return ToolError{"search needs a text to look for"};
    }
    const UserDisplay display = UserDisplay::fromUserSettings();
    const bool terminal = &invocation.out == &std::cout && ::isatty(STDOUT_FILENO) == 1;
    const Emphasis emphasis = terminal && !query.value().json ? bold : marks;
    // The listing (no turn texts) gives the order and goes before anything is read whole; whole
    // conversations are then read a batch at a time, newest first, searched in parallel and printed in
    // order, so that no more than one batch is held at once.
    const std::vector<std::string> newestFirst = [&] {
        std::vector<std::string> ids;
        for (CallSummary& summary : std::views::reverse(invocation.library.listing()))
            ids.push_back(std::move(summary.conversation));
        return ids;
    }();
    std::vector<std::string> lines(std::min(newestFirst.size(), searchBatch));
    bool found = false;
    for (std::size_t done = 0; done < newestFirst.size(); done += lines.size()) {
        const std::size_t count = std::min(lines.size(), newestFirst.size() - done);
        forEachInParallel(count, [&] {
            return [&, hits = ConversationHits(query.value(), display, emphasis),
                    reader = ConversationReader()](std::size_t i) mutable {
                // A conversation gone or no longer readable since the listing is passed over.
                const auto call = invocation.library.call(newestFirst[done + i], reader);
                lines[i] = call ? hits.of(*call) : std::string();
            };
        });
        for (std::size_t i = 0; i < count; ++i) {
            invocation.out << lines[i];
            found = found || !lines[i].empty();
            std::string().swap(lines[i]);
        }
    }
    if (!found) {
        // As grep does: nothing found is said on standard error and is status 1.
        std::cerr << "wrenfal-library: nothing said, no insight and no reflection holds \""
                  << query.value().text << "\"\n";
        return Exit::findings;
    }
    return Exit::success;
}

} // namespace

const Subcommand searchCommand{"search", "TEXT [--json]",
                               "turns, insights and reflections holding TEXT, newest first (status 1: none)",
                               runSearch};

} // namespace wrenfal::tool
