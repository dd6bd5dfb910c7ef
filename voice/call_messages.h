#pragma once

#include "library/records.h"

#include <optional>
#include <string>
#include <variant>

namespace wrenfal {

// The messages of a call as the session reads and writes them: the service's
// on the call socket, the model's live events on the data channel. Text that
// is not a JSON object of a known type reads as nothing; one nested too deep
// is also logged.

// The service's answer to the opening: the remote description and the live session's id.
struct ServiceAnswer {
    std::string sdp;
    std::string live; // empty when the answer names none

    bool operator==(const ServiceAnswer&) const = default;
};

// An event the service sends the model on the data channel, as compact JSON.
struct ServiceSend {
    std::string event;

    bool operator==(const ServiceSend&) const = default;
};

// The service asks to end the call once the user falls quiet.
struct ServiceHangUp {
    bool operator==(const ServiceHangUp&) const = default;
};

using ServiceMessage = std::variant<ServiceAnswer, ServiceSend, ServiceHangUp>;

std::optional<ServiceMessage> readServiceMessage(const std::string& text);

// A transcript delta of either side. `turn` (without its live id) only when
// the delta carries its text and both times.
struct LiveTranscript {
    std::optional<CallTurn> turn;

    bool operator==(const LiveTranscript&) const = default;
};

// The model closed the live session.
struct LiveClosed {
    bool operator==(const LiveClosed&) const = default;
};

// Any other event with a type; it goes on to the service as it came.
struct LiveOther {
    bool operator==(const LiveOther&) const = default;
};

using LiveEvent = std::variant<LiveTranscript, LiveClosed, LiveOther>;

std::optional<LiveEvent> readLiveEvent(const std::string& bytes);

// The message that hands a live event, as it came, on to the service.
std::string relayedEvent(const std::string& event);

// The event that asks the model to close the live session.
inline constexpr char liveSessionClose[] = R"({"type":"session.close"})";

} // namespace wrenfal
