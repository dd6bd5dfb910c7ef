#include "call_packet.h"

#include "library/json_write.h"
#include "library/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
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

// Level 6 with a shorter search, in about half its time: 40 earlier places tried for each match
// instead of 128 (10 once the last match had 4 bytes or more), but every match weighed against the
// next one and no match long enough to end the search early, which wins back most of the loss. On a
// large library's review body: 2.5 % larger than level 6 (levels 4 and 5: 15 % and 6 %). The largest
// hash table (memory level 9, 256 KiB more per stream) finds the same matches about a tenth sooner.
struct Search {
    int good = 4;
    int lazy = 258;
    int nice = 258;
    int chain = 40;
};
constexpr Search search;
constexpr int memoryLevel = 9;

// One zlib stream per thread, reset for every slice.
class SliceDeflater {
public:
    SliceDeflater() {
        status_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, memoryLevel,
                               Z_DEFAULT_STRATEGY);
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
        if (status == Z_OK) // a reset brings back the level's own search settings
            status = deflateTune(&stream_, search.good, search.lazy, search.nice, search.chain);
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

constexpr std::size_t sliceSize = std::size_t{1} << 20;
constexpr std::size_t window = std::size_t{1} << 15;

// Cuts a text that arrives in pieces into slices of sliceSize, each with the window of text before
// it. A slice is cut only once more text follows it, so that the last one is never empty.
class Slicer {
public:
    struct Slice {
        std::size_t index = 0;
        std::string text;
        std::string before;
        bool last = false;
    };

    void add(std::string_view piece, std::deque<Slice>& into) {
        while (!piece.empty()) {
            if (current_.size() == sliceSize)
                cut(false, into);
            const std::size_t taken = std::min(piece.size(), sliceSize - current_.size());
            current_.append(piece.substr(0, taken));
            piece.remove_prefix(taken);
        }
    }

    void finish(std::deque<Slice>& into) { cut(true, into); }
    std::size_t count() const { return count_; }

private:
    void cut(bool last, std::deque<Slice>& into) {
        std::string next;
        if (!last)
            next.reserve(sliceSize);
        std::string before = std::move(before_);
        const std::string_view text = current_;
        before_ = std::string(text.substr(text.size() - std::min(text.size(), window)));
        into.push_back(Slice{count_++, std::exchange(current_, std::move(next)), std::move(before), last});
    }

    std::string current_ = [] {
        std::string text;
        text.reserve(sliceSize);
        return text;
    }();
    std::string before_;
    std::size_t count_ = 0;
};

// Raw DEFLATE (RFC 1951) of a text written in pieces: no zlib header, no trailer. Pieces are written
// and slices compressed on every usable processor at once; each slice starts with the 32 KiB before
// it as its dictionary, so matches reach across slices as in one stream. Pieces are joined in order, slices
// likewise, and only a few of either are ever held ahead of the join, so that neither the text nor its
// sources are held whole.
class PiecePacker {
public:
    PiecePacker(std::size_t pieces, std::size_t threads)
        : pieces_(pieces)
        , aheadPieces_(threads + 1)
        , aheadSlices_(2 * threads + 1) {}

    // One thread's share: compressing a slice when one is waiting, else writing the next piece;
    // returns when the packet is done or failed.
    template <class Write> void run(Write& write, SliceDeflater& deflater) {
        std::unique_lock lock(mutex_);
        while (!failure_ && !(closed_ && joined_ == slicer_.count())) {
            if (!queued_.empty()) {
                Slicer::Slice slice = std::move(queued_.front());
                queued_.pop_front();
                lock.unlock();
                auto packed = deflater(slice.text, slice.before, slice.last);
                slice.text = {};
                lock.lock();
                if (!packed)
                    failure_ = packed.error();
                else
                    join(slice.index, std::move(packed).value());
            } else if (nextPiece_ < pieces_ && nextPiece_ - added_ < aheadPieces_ &&
                       slicer_.count() - joined_ < aheadSlices_) {
                const std::size_t index = nextPiece_++;
                lock.unlock();
                std::string text = write(index);
                lock.lock();
                add(index, std::move(text));
            } else {
                changed_.wait(lock);
                continue;
            }
            changed_.notify_all();
        }
    }

    Result<QByteArray, PackError> result() && {
        if (failure_)
            return *failure_;
        return std::move(packed_);
    }

private:
    void add(std::size_t index, std::string text) {
        written_.emplace(index, std::move(text));
        for (auto next = written_.find(added_); next != written_.end(); next = written_.find(added_)) {
            slicer_.add(next->second, queued_);
            written_.erase(next);
            ++added_;
        }
        if (added_ == pieces_ && !closed_) {
            slicer_.finish(queued_);
            closed_ = true;
        }
    }

    void join(std::size_t index, std::string packed) {
        done_.emplace(index, std::move(packed));
        for (auto next = done_.find(joined_); next != done_.end(); next = done_.find(joined_)) {
            packed_.append(next->second.data(), static_cast<qsizetype>(next->second.size()));
            done_.erase(next);
            ++joined_;
        }
    }

    const std::size_t pieces_;
    const std::size_t aheadPieces_;
    const std::size_t aheadSlices_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t nextPiece_ = 0;                  // the next piece to write
    std::size_t added_ = 0;                      // pieces cut into slices
    std::map<std::size_t, std::string> written_; // pieces written ahead of the next to add
    Slicer slicer_;
    bool closed_ = false; // the last slice is cut
    std::deque<Slicer::Slice> queued_;
    std::map<std::size_t, std::string> done_; // slices compressed ahead of the next to join
    std::size_t joined_ = 0;
    QByteArray packed_;
    std::optional<PackError> failure_;
};

// `makeWriter()` is called once per thread and gives that thread's writer: a callable giving the
// text of piece i. The result does not depend on the number of threads.
template <class MakeWriter>
Result<QByteArray, PackError> packPieces(std::size_t pieces, MakeWriter makeWriter,
                                         std::size_t threads = usableProcessors()) {
    PiecePacker packer(pieces, threads);
    forEachInParallel(threads, [&] {
        return [&, write = makeWriter(), deflater = std::make_unique<SliceDeflater>()](std::size_t) mutable {
            packer.run(write, *deflater);
        };
    });
    return std::move(packer).result();
}

// Each piece is one slice, so a short text, such as most single dialogues, takes one thread: starting
// the others, each with its own zlib stream, would cost more than it gives.
Result<QByteArray, PackError> deflateRaw(std::string_view text) {
    const std::size_t slices = std::max<std::size_t>(1, (text.size() + sliceSize - 1) / sliceSize);
    return packPieces(
        slices,
        [&] {
            return [&](std::size_t i) {
                return std::string(text.substr(std::min(text.size(), i * sliceSize), sliceSize));
            };
        },
        std::min(slices, usableProcessors()));
}

// Separate messages packed on every usable processor and handed over in order on the calling thread:
// each thread packs the next message not yet taken, while no more than one per thread is taken and not
// yet handed over, so that what is held stays a few messages however many there are.
class OrderedPacker {
public:
    OrderedPacker(std::size_t count, std::size_t threads)
        : count_(count)
        , ahead_(threads) {}

    // A helper thread's share: packing until every message is taken or the run stopped.
    template <class Pack> void help(Pack& pack) {
        std::unique_lock lock(mutex_);
        while (!stopped_ && next_ < count_) {
            if (!packNext(pack, lock))
                changed_.wait(lock);
        }
    }

    // The calling thread's share: handing each message to `deliver` in turn, packing when none is
    // ready; stops at the first failure.
    template <class Pack, class Deliver> std::optional<PackError> deliver(Pack& pack, Deliver& deliver) {
        std::unique_lock lock(mutex_);
        while (delivered_ < count_) {
            const auto ready = done_.find(delivered_);
            if (ready == done_.end()) {
                if (!packNext(pack, lock))
                    changed_.wait(lock);
                continue;
            }
            Result<QByteArray, PackError> packed = std::move(ready->second);
            done_.erase(ready);
            if (!packed) {
                stopped_ = true;
                changed_.notify_all();
                return packed.error();
            }
            ++delivered_;
            changed_.notify_all();
            lock.unlock();
            deliver(std::move(packed).value());
            lock.lock();
        }
        return std::nullopt;
    }

    // Lets the helpers go, whatever is left.
    void stop() {
        std::lock_guard guard(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    // Packs the next message if the window allows; false when it does not.
    template <class Pack> bool packNext(Pack& pack, std::unique_lock<std::mutex>& lock) {
        if (stopped_ || next_ >= count_ || next_ - delivered_ >= ahead_)
            return false;
        const std::size_t index = next_++;
        lock.unlock();
        Result<QByteArray, PackError> packed = pack(index);
        lock.lock();
        done_.emplace(index, std::move(packed));
        changed_.notify_all();
        return true;
    }

    const std::size_t count_;
    const std::size_t ahead_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;      // the next message to pack
    std::size_t delivered_ = 0; // messages handed over
    std::map<std::size_t, Result<QByteArray, PackError>> done_;
    bool stopped_ = false;
};

// Message i for every i below `count`, packed by `makePack()`'s callables (one per thread) and handed
// to `deliver` in order on this thread.
template <class MakePack, class Deliver>
std::optional<PackError> packInOrder(std::size_t count, MakePack makePack, Deliver deliver) {
    const std::size_t threads = std::min(usableProcessors(), std::max<std::size_t>(count, 1));
    OrderedPacker packer(count, threads);
    std::vector<std::jthread> helpers;
    // Declared after the helpers, so that they are let go before they are joined, however this ends.
    const struct Stop {
        OrderedPacker& packer;
        ~Stop() { packer.stop(); }
    } stop{packer};
    try {
        for (std::size_t i = 1; i < threads; ++i)
            helpers.emplace_back([&packer, pack = makePack()]() mutable { packer.help(pack); });
    } catch (const std::system_error&) {
        // Fewer helpers only make the packing slower; this thread packs whatever they leave.
    }
    auto pack = makePack();
    return packer.deliver(pack, deliver);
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
    std::string text = R"({"name":)";
    put(text, name);
    text += R"(,"conversation":)";
    put(text, conversation);
    text += R"(,"calls":)";
    put(text, calls);
    text += R"(,"turns":[)";
    return text;
}

// The review body in pieces: the opening, the dialogues, the end. `makeDialogue()` gives each thread
// its source of the dialogues by position.
template <class MakeDialogue>
Result<QByteArray, PackError> packReview(std::string opening, std::size_t dialogues,
                                         MakeDialogue makeDialogue) {
    return packPieces(dialogues + 2, [&] {
        return [&, dialogue = makeDialogue()](std::size_t i) mutable {
            if (i == 0)
                return std::move(opening);
            if (i > dialogues)
                return std::string("]}");
            std::string text = i > 1 ? "," : "";
            const CallPacket::Turns& turns = dialogue(i - 1);
            text.reserve(text.size() + estimate(turns));
            put(text, turns);
            return text;
        };
    });
}

// A listing from the cache shares its summaries; records and plain listings hold them.
template <class Record> const Record& recordOf(const Record& call) {
    return call;
}
const CallSummary& recordOf(const std::shared_ptr<const CallSummary>& call) {
    return *call;
}

template <class Record> CallPacket::Head headOf(const Record& call) {
    return CallPacket::Head{call.conversation, call.at, call.focus, call.endedAt, call.reviews};
}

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
    put(text, *this);
    return deflateRaw(text);
}

CallPacket::Opening CallPacket::Opening::from(const CallPacket& packet, std::string sdp, std::string voice) {
    return Opening{std::move(sdp), std::move(voice), packet.name, packet.conversation, packet.heads};
}

Result<CallPacket::Opening, WrenfalAPIError>
CallPacket::Opening::from(const WrenfalLibrary& library,
                          const std::vector<std::shared_ptr<const CallSummary>>& listing,
                          const std::string& conversation, std::string sdp, std::string voice) {
    std::optional<std::string> name = library.name();
    if (!name || !packetOrder(listing, conversation))
        return WrenfalAPIError::invalidPayload();
    return Opening{std::move(sdp), std::move(voice), std::move(*name), conversation, headsOf(listing)};
}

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
    const auto failed = packInOrder(
        order.size(),
        [&] {
            return [&, reader = ConversationReader()](std::size_t i) mutable {
                return dialogueOf(library, *listing[order[i]], reader).packed();
            };
        },
        send);
    if (failed)
        return Failure{*failed};
    return {};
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
    return packReview(reviewOpening(name, conversation, calls), turns.size(), [&] {
        return [&](std::size_t i) -> const Turns& {
            return turns[i];
        };
    });
}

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
    packet.heads.reserve(calls.size());
    for (const CallRecord& call : calls)
        packet.heads.push_back(headOf(call));
    // Each call's turns go as soon as its dialogue is taken, so that the library is not held twice.
    packet.turns.reserve(calls.size());
    for (const std::size_t i : *order)
        packet.turns.push_back(Turns{calls[i].conversation, std::move(calls[i]).dialogue()});
    return packet;
}

} // namespace wrenfal
