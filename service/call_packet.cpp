#include "call_packet.h"

#include "library/json_write.h"
#include "library/parallel.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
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

// One zlib stream per thread, reset for every slice.
class SliceDeflater {
public:
    SliceDeflater() {
        status_ =
            deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    }
    SliceDeflater(const SliceDeflater&) = delete;
    SliceDeflater& operator=(const SliceDeflater&) = delete;
    ~SliceDeflater() {
        if (status_ == Z_OK)
            deflateEnd(&stream_);
    }

    // The slice's blocks; all but the last slice end on a byte boundary (sync flush), so the slices
    // join into one stream. `before` is the text just before the slice, which it may refer back to.
    Result<std::string, PackError> operator()(std::string_view slice, std::string_view before, bool last) {
        if (status_ != Z_OK)
            return PackError{status_};
        int status = deflateReset(&stream_);
        if (status == Z_OK && !before.empty())
            status = deflateSetDictionary(&stream_, reinterpret_cast<const Bytef*>(before.data()),
                                          static_cast<uInt>(before.size()));
        if (status != Z_OK)
            return PackError{status};
        std::string packed(deflateBound(&stream_, static_cast<uLong>(slice.size())) + 16, '\0');
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(slice.data()));
        stream_.avail_in = static_cast<uInt>(slice.size());
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        std::size_t written = 0;
        for (;;) {
            stream_.next_out = reinterpret_cast<Bytef*>(packed.data() + written);
            stream_.avail_out = static_cast<uInt>(packed.size() - written);
            status = deflate(&stream_, flush);
            written = packed.size() - stream_.avail_out;
            if (status == Z_STREAM_ERROR)
                return PackError{status};
            if (last ? status == Z_STREAM_END : stream_.avail_out != 0)
                break;
            packed.resize(packed.size() * 2);
        }
        packed.resize(written);
        return packed;
    }

private:
    z_stream stream_{};
    int status_ = Z_OK;
};

// Raw DEFLATE (RFC 1951): no zlib header, no trailer. Slices are compressed on every usable
// processor; each starts with the 32 KiB before it as its dictionary, so matches reach across
// slices as in one stream and the size stays that of a single pass.
Result<QByteArray, PackError> deflateRaw(std::string_view text) {
    constexpr std::size_t sliceSize = std::size_t{1} << 20;
    constexpr std::size_t window = std::size_t{1} << 15;
    const std::size_t count = std::max<std::size_t>(1, (text.size() + sliceSize - 1) / sliceSize);
    std::vector<std::optional<Result<std::string, PackError>>> slices(count);
    forEachInParallel(count, [&] {
        return [&, deflater = std::make_unique<SliceDeflater>()](std::size_t i) {
            const std::size_t start = i * sliceSize;
            const std::size_t from = start - std::min(start, window);
            slices[i] =
                (*deflater)(text.substr(start, sliceSize), text.substr(from, start - from), i + 1 == count);
        };
    });

    qsizetype size = 0;
    for (const auto& slice : slices) {
        if (!slice->ok())
            return slice->error();
        size += static_cast<qsizetype>(slice->value().size());
    }
    QByteArray packed;
    packed.reserve(size);
    for (auto& slice : slices) {
        packed.append(slice->value().data(), static_cast<qsizetype>(slice->value().size()));
        slice.reset();
    }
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

CallPacket::Review CallPacket::Review::from(CallPacket&& packet) {
    return Review{std::move(packet.name), std::move(packet.conversation), std::move(packet.heads),
                  std::move(packet.turns)};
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
    std::vector<CallRecord> calls = library.calls();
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
    // Each call's turns go as soon as its dialogue is taken, so that the library is not held twice.
    const auto take = [&](CallRecord& call) {
        packet.turns.push_back(Turns{call.conversation, call.dialogue()});
        call.turns = {};
    };
    take(*current);
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
        if (call->conversation != conversation)
            take(*call);
    }
    return packet;
}

} // namespace wrenfal
