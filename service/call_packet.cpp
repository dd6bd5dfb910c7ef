#include "call_packet.h"

#include "library/json_write.h"

#include <algorithm>
#include <array>
#include <climits>
#include <zlib.h>

namespace wrenfal {

using namespace Qt::StringLiterals;

QString PackError::text() const {
    return u"Could not compress a packet (zlib status "_s + QString::number(zlibStatus) + u')';
}

namespace {

// Compact JSON with "/" escaped, written straight to text: a library's dialogues are too large to
// hold once more as a document.
void put(std::string& out, std::string_view text) {
    json::appendString(out, text, json::Slashes::escaped);
}

void put(std::string& out, const CallPacket::Head& head) {
    out += R"({"conversation":)";
    put(out, head.conversation);
    out += R"(,"at":)";
    put(out, head.at);
    if (head.focus) {
        out += R"(,"focus":)";
        out += json::compact(json::encode(*head.focus), json::Slashes::escaped);
    }
    if (head.endedAt) {
        out += R"(,"endedAt":)";
        put(out, *head.endedAt);
    }
    out += R"(,"reviews":[)";
    for (const CallReview& review : head.reviews) {
        if (&review != head.reviews.data())
            out += ',';
        out += json::compact(json::encode(review), json::Slashes::escaped);
    }
    out += "]}";
}

void put(std::string& out, const CallPacket::Turns& turns) {
    out += R"({"type":"turns","conversation":)";
    put(out, turns.conversation);
    out += R"(,"turns":[)";
    for (const CallTurn& turn : turns.turns) {
        if (&turn != turns.turns.data())
            out += ',';
        json::appendCompact(out, turn, json::Slashes::escaped);
    }
    out += "]}";
}

template <class T> void put(std::string& out, const std::vector<T>& items) {
    out += '[';
    for (const T& item : items) {
        if (&item != items.data())
            out += ',';
        put(out, item);
    }
    out += ']';
}

// Room for the text, so that it is never copied to grow.
std::size_t estimate(const CallPacket::Turns& turns) {
    std::size_t size = 64 + turns.conversation.size();
    for (const CallTurn& turn : turns.turns)
        size += 96 + turn.live.size() + turn.role.size() + turn.text.size() + turn.text.size() / 16;
    return size;
}

// Raw DEFLATE (RFC 1951): no zlib header, no trailer.
Result<QByteArray, PackError> deflateRaw(std::string_view text) {
    z_stream stream{};
    int status = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (status != Z_OK)
        return PackError{status};

    QByteArray packed;
    packed.reserve(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(text.size()))));
    std::array<Bytef, 1 << 16> buffer;
    const auto* next = reinterpret_cast<const Bytef*>(text.data());
    size_t left = text.size();
    do {
        // avail_in is 32 bits wide; feed larger texts in pieces.
        if (stream.avail_in == 0 && left > 0) {
            const size_t piece = std::min<size_t>(left, UINT_MAX);
            stream.next_in = const_cast<Bytef*>(next);
            stream.avail_in = static_cast<uInt>(piece);
            next += piece;
            left -= piece;
        }
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR) {
            deflateEnd(&stream);
            return PackError{status};
        }
        packed.append(reinterpret_cast<const char*>(buffer.data()),
                      static_cast<qsizetype>(buffer.size() - stream.avail_out));
    } while (status != Z_STREAM_END);
    deflateEnd(&stream);
    return packed;
}

} // namespace

Result<QByteArray, PackError> CallPacket::Turns::packed() const {
    std::string text;
    text.reserve(estimate(*this));
    put(text, *this);
    return deflateRaw(text);
}

CallPacket::Opening CallPacket::Opening::from(const CallPacket& packet, std::string sdp, std::string voice) {
    return Opening{std::move(sdp), std::move(voice), packet.name, packet.conversation, packet.heads};
}

Result<QByteArray, PackError> CallPacket::Opening::packed() const {
    std::string text = R"({"type":"open","sdp":)";
    put(text, sdp);
    text += R"(,"voice":)";
    put(text, voice);
    text += R"(,"name":)";
    put(text, name);
    text += R"(,"conversation":)";
    put(text, conversation);
    text += R"(,"calls":)";
    put(text, calls);
    text += '}';
    return deflateRaw(text);
}

CallPacket::Review CallPacket::Review::from(const CallPacket& packet) {
    return Review{packet.name, packet.conversation, packet.heads, packet.turns};
}

Result<QByteArray, PackError> CallPacket::Review::packed() const {
    std::string text;
    std::size_t size = 256 * calls.size();
    for (const Turns& each : turns)
        size += estimate(each);
    text.reserve(size);
    text += R"({"name":)";
    put(text, name);
    text += R"(,"conversation":)";
    put(text, conversation);
    text += R"(,"calls":)";
    put(text, calls);
    text += R"(,"turns":)";
    put(text, turns);
    text += '}';
    return deflateRaw(text);
}

Result<CallPacket, WrenfalAPIError> CallPacket::make(const WrenfalLibrary& library,
                                                     const std::string& conversation) {
    const std::vector<CallRecord> calls = library.calls();
    std::optional<std::string> name = library.name();
    if (!name)
        return WrenfalAPIError::invalidPayload();
    const auto current = std::find_if(calls.begin(), calls.end(), [&](const CallRecord& call) {
        return call.conversation == conversation;
    });
    if (current == calls.end())
        return WrenfalAPIError::invalidPayload();

    CallPacket packet{std::move(*name), conversation, {}, {}};
    packet.heads.reserve(calls.size());
    for (const CallRecord& call : calls)
        packet.heads.push_back(Head{call.conversation, call.at, call.focus, call.endedAt, call.reviews});

    // This conversation first, then the others newest first.
    packet.turns.reserve(calls.size());
    packet.turns.push_back(Turns{current->conversation, current->dialogue()});
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
        if (call->conversation != conversation)
            packet.turns.push_back(Turns{call->conversation, call->dialogue()});
    }
    return packet;
}

} // namespace wrenfal
