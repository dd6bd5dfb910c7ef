#include "library/records.h"

#include "library/conversation_reader.h"

namespace wrenfal {

std::string InsightEntry::displayBody() const {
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

std::vector<CallTurn> CallRecord::dialogue() const {
    std::vector<CallTurn> merged;
    for (const auto& turn : turns) {
        if (!merged.empty() && merged.back().live == turn.live && merged.back().role == turn.role) {
            merged.back().text += turn.text;
            merged.back().end = turn.end;
        } else {
            merged.push_back(turn);
        }
    }
    return merged;
}

} // namespace wrenfal
