#pragma once

#include "library/records.h"

#include <string>
#include <vector>

namespace wrenfal {

// One conversation's dialogue as a reader is shown it: read from its file on request, because listings
// keep no turn texts.
struct ConversationTranscript {
    enum class State { reading, shown, unreadable };
    std::string conversation;
    State state = State::reading;
    // Consecutive pieces of one speaker within one live session joined, as packets join them.
    std::vector<CallTurn> paragraphs;

    bool operator==(const ConversationTranscript&) const = default;
};

} // namespace wrenfal
