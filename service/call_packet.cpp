/*
 * Turns a library's calls into what the conversation service receives: an opening message and one
 * message per dialogue for the call socket, or a single body for a review. Heads, which describe
 * calls without their dialogue, are written in listing order, while dialogues follow
 * packetOrder(), the current conversation first. Both forms can be built from a CallPacket that
 * holds everything in memory, or straight from a library and its listing, reading each dialogue
 * only when its turn comes. JSON text is compressed before it leaves, and errors come back as
 * results.
 */
#include "call_packet.h"

#include "library/json_write.h"
#include "library/parallel.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace wrenfal {

namespace {

// Compact JSON with "/" escaped, written straight to text: a library's dialogues are too large to
// hold once more as a document.
json::Writer writer(std::string& out, bool afterValue = false) {
    // With `afterValue` the writer starts as if a value already stood before it, so text written
    // in separate pieces gets its comma between array elements.
    return json::Writer(out, json::Slashes::escaped, afterValue);
}

// `focus` and `endedAt` are left out when absent rather than written as null; `reviews` is written
// even when empty.
void put(json::Writer& out, const CallPacket::Head& head) {
    out.beginObject().key("conversation").string(head.conversation).key("at").string(head.at);
    if (head.focus)
        out.key("focus").value(json::encode(*head.focus));
    if (head.endedAt)
        out.key("endedAt").string(*head.endedAt);
    out.key("reviews").beginArray();
    for (const CallReview& review : head.reviews)
        out.value(json::encode(review));
    out.endArray().endObject();
}

// The same object serves as a socket message of its own and as an element of the review body's
// "turns" array.
void put(json::Writer& out, const CallPacket::Turns& turns) {
    out.beginObject().key("type").string("turns").key("conversation").string(turns.conversation);
    out.key("turns").beginArray();
    for (const CallTurn& turn : turns.turns)
        out.value(turn);
    out.endArray().endObject();
}

void put(json::Writer& out, const std::vector<CallPacket::Head>& heads) {
    out.beginArray();
    for (const CallPacket::Head& head : heads)
        put(out, head);
    out.endArray();
}

// Room for the text, so that it is never copied to grow.
std::size_t estimate(const CallPacket::Turns& turns) {
    // An estimate, not a limit: a turn with 10 bytes of `live`, 4 of `role` and 1600 of text
    // counts 96 + 10 + 4 + 1600 + 100 = 1810, the last 100 being room for escapes. Text with more
    // escapes still comes out right, at the cost of a reallocation.
    std::size_t size = 64 + turns.conversation.size();
    for (const CallTurn& turn : turns.turns)
        size += 96 + turn.live.size() + turn.role.size() + turn.text.size() + turn.text.size() / 16;
    return size;
}

// A listed conversation's dialogue as its file reads now; a file that no longer reads as listed
// gives no turns, since its head is already sent.
CallPacket::Turns dialogueOf(const WrenfalLibrary& library, const CallSummary& call,
                             ConversationReader& reader) {
    std::optional<CallRecord> record = library.call(call.conversation, reader);
    return {call.conversation, record ? std::move(*record).dialogue() : std::vector<CallTurn>()};
}

// The review body's text before the dialogues: `{"name":…,"conversation":…,"calls":[…],"turns":[`.
std::string reviewOpening(const std::string& name, const std::string& conversation,
                          const std::vector<CallPacket::Head>& calls) {
    std::string text;
    auto out = writer(text);
    out.beginObject().key("name").string(name).key("conversation").string(conversation).key("calls");
    put(out, calls);
    // The array and the object stay open here; the last piece of packReview() closes them.
    out.key("turns").beginArray();
    return text;
}

// The review body in pieces: the opening, the dialogues, the end. `makeDialogue()` gives each thread
// its source of the dialogues by position.
template <class MakeDialogue>
Result<QByteArray, PackError> packReview(std::string opening, std::size_t dialogues,
                                         MakeDialogue makeDialogue) {
    // Three dialogues make five pieces: 0 is the opening, 1 to 3 the dialogues, 4 the end.
    return deflatePieces(dialogues + 2, [&] {
        return [&, dialogue = makeDialogue()](std::size_t i) mutable {
            // Moved out, so piece 0 can be asked for only once.
            if (i == 0)
                return std::move(opening);
            std::string text;
            // Each piece has a fresh writer that knows nothing of the piece before. Dialogue 1
            // follows the opening bracket and takes no comma; from piece 2 on a dialogue must
            // begin with one, which is the extra byte reserved below.
            auto out = writer(text, i > 1);
            if (i > dialogues) {
                out.endArray().endObject();
                return text;
            }
            // The reference is good only until the source is called again, so the text is written
            // out before that.
            const CallPacket::Turns& turns = dialogue(i - 1);
            text.reserve(1 + estimate(turns));
            put(out, turns);
            return text;
        };
    });
}

// A listing from the cache shares its summaries; records and plain listings hold them.
template <class Record> const Record& recordOf(const Record& call) {
    return call;
}
// Chosen over the template for a shared pointer, since a non-template wins an equal match. The
// pointer must not be null.
const CallSummary& recordOf(const std::shared_ptr<const CallSummary>& call) {
    return *call;
}

template <class Record> CallPacket::Head headOf(const Record& call) {
    return CallPacket::Head{call.conversation, call.at, call.focus, call.endedAt, call.reviews};
}

// Keeps the listing's order; only dialogues are put in packet order.
std::vector<CallPacket::Head> headsOf(const std::vector<std::shared_ptr<const CallSummary>>& listing) {
    std::vector<CallPacket::Head> heads;
    heads.reserve(listing.size());
    for (const auto& call : listing)
        heads.push_back(headOf(*call));
    return heads;
}

// Positions in `calls` in packet order: this conversation first, then the others newest first;
// nothing when no call has this id.
template <class Record>
std::optional<std::vector<std::size_t>> packetOrder(const std::vector<Record>& calls,
                                                    const std::string& conversation) {
    const auto current = std::find_if(calls.begin(), calls.end(), [&](const Record& call) {
        return recordOf(call).conversation == conversation;
    });
    if (current == calls.end())
        return std::nullopt;
    std::vector<std::size_t> order{static_cast<std::size_t>(current - calls.begin())};
    order.reserve(calls.size());
    // Walks from the end, so "newest first" relies on `calls` running from oldest to newest. With
    // four calls and the current one at 1, the order is 1, 3, 2, 0. Later entries that repeat the
    // current id are dropped, so the order can be shorter than `calls`.
    for (std::size_t i = calls.size(); i-- > 0;) {
        if (recordOf(calls[i]).conversation != conversation)
            order.push_back(i);
    }
    return order;
}

} // namespace

Result<QByteArray, PackError> CallPacket::Turns::packed() const {
    std::string text;
    text.reserve(estimate(*this));
    auto out = writer(text);
    put(out, *this);
    return deflateRaw(text);
}

// Copies from the packet and leaves it whole, so Review::from() can still consume it afterwards.
CallPacket::Opening CallPacket::Opening::from(const CallPacket& packet, std::string sdp, std::string voice) {
    return Opening{std::move(sdp), std::move(voice), packet.name, packet.conversation, packet.heads};
}

Result<CallPacket::Opening, WrenfalAPIError>
CallPacket::Opening::from(const WrenfalLibrary& library,
                          const std::vector<std::shared_ptr<const CallSummary>>& listing,
                          const std::string& conversation, std::string sdp, std::string voice) {
    std::optional<std::string> name = library.name();
    // packetOrder() serves here only to check that the conversation is listed.
    if (!name || !packetOrder(listing, conversation))
        return WrenfalAPIError::invalidPayload();
    return Opening{std::move(sdp), std::move(voice), std::move(*name), conversation, headsOf(listing)};
}

// The opening is packed before anything is sent, so a failure there sends nothing. A dialogue that
// fails later ends the sending, but messages already handed to `send` are not taken back.
Result<void, CallPacket::Failure>
CallPacket::Opening::send(const WrenfalLibrary& library,
                          const std::vector<std::shared_ptr<const CallSummary>>& listing,
                          const std::string& conversation, std::string sdp, std::string voice,
                          const std::function<void(QByteArray)>& send) {
    auto opening = from(library, listing, conversation, std::move(sdp), std::move(voice));
    if (!opening)
        return Failure{opening.error()};
    auto packed = opening.value().packed();
    if (!packed)
        return Failure{packed.error()};
    send(std::move(packed).value());

    // A conversation whose file no longer reads as listed is sent with no turns: its head is already sent.
    const std::vector<std::size_t> order =
        packetOrder(listing, conversation).value_or(std::vector<std::size_t>());
    std::optional<PackError> failed;
    forEachInOrder(
        order.size(),
        [&] {
            // Each worker keeps its own reader, because reading changes it; the library and the
            // listing are shared and only read.
            return [&, reader = ConversationReader()](std::size_t i) mutable {
                return dialogueOf(library, *listing[order[i]], reader).packed();
            };
        },
        [&](Result<QByteArray, PackError> message) {
            if (!message) {
                failed = message.error();
                return false;
            }
            send(std::move(message).value());
            return true;
        });
    if (failed)
        return Failure{*failed};
    return {};
}

Result<QByteArray, PackError> CallPacket::Opening::packed() const {
    std::string text;
    auto out = writer(text);
    out.beginObject().key("type").string("open").key("sdp").string(sdp).key("voice").string(voice);
    out.key("name").string(name).key("conversation").string(conversation).key("calls");
    put(out, calls);
    out.endObject();
    return deflateRaw(text);
}

// Empties the packet, so an Opening taken from the same packet must be made first.
CallPacket::Review CallPacket::Review::from(CallPacket&& packet) {
    return Review{std::move(packet.name), std::move(packet.conversation), std::move(packet.heads),
                  std::move(packet.turns)};
}

Result<QByteArray, PackError> CallPacket::Review::packed() const {
    return packReview(reviewOpening(name, conversation, calls), turns.size(), [&] {
        // The spelled-out return type matters: without it the lambda would return a copy of every
        // dialogue.
        return [&](std::size_t i) -> const Turns& {
            return turns[i];
        };
    });
}

// Gives the same layout as make() followed by Review::packed(), but each source holds one dialogue
// at a time instead of the whole library.
Result<QByteArray, CallPacket::Review::Failure>
CallPacket::Review::pack(const WrenfalLibrary& library,
                         const std::vector<std::shared_ptr<const CallSummary>>& listing,
                         const std::string& conversation) {
    std::optional<std::string> name = library.name();
    if (!name)
        return Failure{WrenfalAPIError::invalidPayload()};
    const auto order = packetOrder(listing, conversation);
    if (!order)
        return Failure{WrenfalAPIError::invalidPayload()};
    const std::vector<Head> heads = headsOf(listing);

    auto packed = packReview(reviewOpening(*name, conversation, heads), order->size(), [&] {
        // `turns` lives in the closure so that the returned reference outlasts the call; the next
        // call overwrites it.
        return [&, reader = ConversationReader(), turns = Turns()](std::size_t i) mutable -> const Turns& {
            turns = dialogueOf(library, *listing[(*order)[i]], reader);
            return turns;
        };
    });
    if (!packed)
        return Failure{packed.error()};
    return std::move(packed).value();
}

Result<CallPacket, WrenfalAPIError> CallPacket::make(const WrenfalLibrary& library,
                                                     const std::string& conversation) {
    std::vector<CallRecord> calls = library.calls();
    std::optional<std::string> name = library.name();
    if (!name)
        return WrenfalAPIError::invalidPayload();
    const auto order = packetOrder(calls, conversation);
    if (!order)
        return WrenfalAPIError::invalidPayload();

    CallPacket packet{std::move(*name), conversation, {}, {}};
    // Heads are copied before the loop below moves the dialogues out of the records. For calls A,
    // B, C with B current, heads run A, B, C and turns B, C, A.
    packet.heads.reserve(calls.size());
    for (const CallRecord& call : calls)
        packet.heads.push_back(headOf(call));
    // Each call's turns go as soon as its dialogue is taken, so that the library is not held twice.
    packet.turns.reserve(calls.size());
    // Each position occurs once in the order, so no record is emptied twice. The braces evaluate
    // left to right, so the id is copied before the record is moved from.
    for (const std::size_t i : *order)
        packet.turns.push_back(Turns{calls[i].conversation, std::move(calls[i]).dialogue()});
    return packet;
}

} // namespace wrenfal
