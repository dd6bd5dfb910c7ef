#pragma once

#include "api.h"
#include "library/library.h"
#include "library/records.h"
#include "library/result.h"
#include "raw_deflate.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace wrenfal {

// The whole library as the service wants it when a call opens or a finished
// conversation is reviewed. Built in memory, never sent as such: Opening and
// Review are the envelopes that travel, each packed as compact JSON ("/"
// escaped) compressed with raw DEFLATE.
struct CallPacket {
    using Failure = std::variant<WrenfalAPIError, PackError>;

    // One stored conversation's summary.
    struct Head {
        std::string conversation;
        std::string at;
        std::optional<CallFocus> focus;
        std::optional<std::string> endedAt;
        std::vector<CallReview> reviews;

        bool operator==(const Head&) const = default;
    };

    // One conversation's merged dialogue; also sent on its own on the call socket.
    struct Turns {
        std::string conversation;
        std::vector<CallTurn> turns;

        Result<QByteArray, PackError> packed() const;
        bool operator==(const Turns&) const = default;
    };

    // The first message on the call socket.
    struct Opening {
        std::string sdp;   // the local offer
        std::string voice; // the voice the call uses
        std::string name;
        std::string conversation;
        std::vector<Head> calls;

        static Opening from(const CallPacket& packet, std::string sdp, std::string voice);
        // The heads from `listing` (the library's listing); invalidPayload when no name is saved or
        // the conversation is not listed.
        static Result<Opening, WrenfalAPIError>
        from(const WrenfalLibrary& library, const std::vector<std::shared_ptr<const CallSummary>>& listing,
             const std::string& conversation, std::string sdp, std::string voice);
        // The call socket's opening sequence up to the closing text, each message packed and handed
        // to `send` in order on this thread: this Opening, then every listed conversation's dialogue
        // in packet order, each read from its file only shortly before it is sent (one per processor
        // at most is held), so that the library is never held whole. The messages of
        // from(make(library, conversation)) and make's turns while the files stay as listed. Stops
        // at the first failure; what was sent stays sent.
        static Result<void, Failure> send(const WrenfalLibrary& library,
                                          const std::vector<std::shared_ptr<const CallSummary>>& listing,
                                          const std::string& conversation, std::string sdp, std::string voice,
                                          const std::function<void(QByteArray)>& send);
        Result<QByteArray, PackError> packed() const;
        bool operator==(const Opening&) const = default;
    };

    // The body of the review request.
    struct Review {
        std::string name;
        std::string conversation;
        std::vector<Head> calls;
        std::vector<Turns> turns;

        // Takes the packet's dialogues rather than copying them.
        static Review from(CallPacket&& packet);
        // The packed body straight from the library: the heads from `listing` (the library's
        // listing), then each conversation's file read, written and compressed in turn, so that
        // neither the library nor the text is ever held whole. The bytes of
        // from(make(library, conversation)).packed() while the files stay as listed.
        using Failure = CallPacket::Failure;
        static Result<QByteArray, Failure>
        pack(const WrenfalLibrary& library, const std::vector<std::shared_ptr<const CallSummary>>& listing,
             const std::string& conversation);
        Result<QByteArray, PackError> packed() const;
        bool operator==(const Review&) const = default;
    };

    std::string name;
    std::string conversation;
    std::vector<Head> heads;  // every stored conversation, oldest first
    std::vector<Turns> turns; // this conversation first, then the others newest first

    // invalidPayload when no name is saved or no stored conversation has this id.
    static Result<CallPacket, WrenfalAPIError> make(const WrenfalLibrary& library,
                                                    const std::string& conversation);

    bool operator==(const CallPacket&) const = default;
};

// The text message that ends the opening sequence on the call socket.
inline constexpr char callOpeningComplete[] = R"({"type":"complete"})";

} // namespace wrenfal
