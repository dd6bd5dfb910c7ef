/*
 * Parses a conversation's text through a fresh ConversationReader, and derives what is displayed
 * from a record: insight bodies with real paragraph breaks, and turns merged into dialogue.
 */
#include "library/records.h"

#include "library/conversation_reader.h"

namespace wrenfal {

std::string InsightEntry::displayBody() const {
    // Four characters, two backslash and n pairs, not two newlines.
    static constexpr std::string_view paragraph = "\\n\\n";
    std::string body;
    body.reserve(insight.size());
    std::size_t from = 0;
    for (auto hit = insight.find(paragraph); hit != std::string::npos; hit = insight.find(paragraph, from)) {
        body.append(insight, from, hit - from).append("\n\n");
        from = hit + paragraph.size();
    }
    body.append(insight, from);
    return body;
}

std::optional<CallRecord> CallRecord::fromText(std::string_view text) {
    ConversationReader reader;
    return reader.read(text);
}

namespace {

// Compacts in place: the first `kept` turns are finished. User, user, assistant in one session
// leaves two, the first spanning both user pieces.
std::vector<CallTurn> joined(std::vector<CallTurn> turns) {
    std::size_t kept = 0;
    for (auto& turn : turns) {
        if (kept > 0 && turns[kept - 1].live == turn.live && turns[kept - 1].role == turn.role) {
            turns[kept - 1].text += turn.text;
            turns[kept - 1].end = turn.end;
        } else {
            // Skips a move onto itself, which could empty the strings.
            if (&turns[kept] != &turn)
                turns[kept] = std::move(turn);
            ++kept;
        }
    }
    turns.resize(kept);
    return turns;
}

} // namespace

std::vector<CallTurn> CallRecord::dialogue() const& {
    return joined(turns);
}

std::vector<CallTurn> CallRecord::dialogue() && {
    return joined(std::move(turns));
}

} // namespace wrenfal
