#include "call_packet.h"

#include "library/json_write.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

namespace wrenfal {

using namespace Qt::StringLiterals;

QString PackError::text() const
{
    return u"Could not compress a packet (zlib status "_s + QString::number(zlibStatus) + u')';
}

namespace {

json::Object encode(const CallPacket::Head& head)
{
    json::Object object = json::Object::object();
    object["conversation"] = head.conversation;
    object["at"] = head.at;
    if (head.focus)
        object["focus"] = json::encode(*head.focus);
    if (head.endedAt)
        object["endedAt"] = *head.endedAt;
    json::Object reviews = json::Object::array();
    for (const CallReview& review : head.reviews)
        reviews.push_back(json::encode(review));
    object["reviews"] = std::move(reviews);
    return object;
}

json::Object encode(const std::vector<CallPacket::Head>& heads)
{
    json::Object list = json::Object::array();
    for (const CallPacket::Head& head : heads)
        list.push_back(encode(head));
    return list;
}

json::Object encode(const CallPacket::Turns& turns)
{
    json::Object object = json::Object::object();
    object["type"] = "turns";
    object["conversation"] = turns.conversation;
    json::Object list = json::Object::array();
    for (const CallTurn& turn : turns.turns)
        list.push_back(json::encode(turn));
    object["turns"] = std::move(list);
    return object;
}

// Raw DEFLATE (RFC 1951): no zlib header, no trailer.
Result<QByteArray, PackError> deflateRaw(const std::string& text)
{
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

Result<QByteArray, PackError> pack(const json::Object& value)
{
    return deflateRaw(json::compact(value, json::Slashes::escaped));
}

} // namespace

Result<QByteArray, PackError> CallPacket::Turns::packed() const
{
    return pack(encode(*this));
}

CallPacket::Opening CallPacket::Opening::from(const CallPacket& packet, std::string sdp, std::string voice)
{
    return Opening{std::move(sdp), std::move(voice), packet.name, packet.conversation, packet.heads};
}

Result<QByteArray, PackError> CallPacket::Opening::packed() const
{
    json::Object object = json::Object::object();
    object["type"] = "open";
    object["sdp"] = sdp;
    object["voice"] = voice;
    object["name"] = name;
    object["conversation"] = conversation;
    object["calls"] = encode(calls);
    return pack(object);
}

CallPacket::Review CallPacket::Review::from(const CallPacket& packet)
{
    return Review{packet.name, packet.conversation, packet.heads, packet.turns};
}

Result<QByteArray, PackError> CallPacket::Review::packed() const
{
    json::Object object = json::Object::object();
    object["name"] = name;
    object["conversation"] = conversation;
    object["calls"] = encode(calls);
    json::Object list = json::Object::array();
    for (const Turns& each : turns)
        list.push_back(encode(each));
    object["turns"] = std::move(list);
    return pack(object);
}

Result<CallPacket, WrenfalAPIError> CallPacket::make(const WrenfalLibrary& library, const std::string& conversation)
{
    const std::vector<CallRecord> calls = library.calls();
    std::optional<std::string> name = library.name();
    if (!name)
        return WrenfalAPIError::invalidPayload();
    const auto current = std::find_if(calls.begin(), calls.end(),
                                      [&](const CallRecord& call) { return call.conversation == conversation; });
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
