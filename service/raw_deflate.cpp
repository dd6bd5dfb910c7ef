#include "raw_deflate.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <zlib.h>

namespace wrenfal {

using namespace Qt::StringLiterals;

QString PackError::text() const {
    return u"Could not compress a packet (zlib status "_s + QString::number(zlibStatus) + u')';
}

namespace {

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

} // namespace

// Each slice starts with the 32 KiB before it as its dictionary, so matches reach across slices as
// in one stream. Pieces are joined in order, slices likewise, and only a few of either are ever held
// ahead of the join.
struct detail::PieceDeflater::State {
    State(std::size_t count, std::size_t threads)
        : pieces(count)
        , aheadPieces(threads + 1)
        , aheadSlices(2 * threads + 1) {}

    void add(std::size_t index, std::string text) {
        written.emplace(index, std::move(text));
        for (auto next = written.find(added); next != written.end(); next = written.find(added)) {
            slicer.add(next->second, queued);
            written.erase(next);
            ++added;
        }
        if (added == pieces && !closed) {
            slicer.finish(queued);
            closed = true;
        }
    }

    void join(std::size_t index, std::string slice) {
        done.emplace(index, std::move(slice));
        for (auto next = done.find(joined); next != done.end(); next = done.find(joined)) {
            packed.append(next->second.data(), static_cast<qsizetype>(next->second.size()));
            done.erase(next);
            ++joined;
        }
    }

    const std::size_t pieces;
    const std::size_t aheadPieces;
    const std::size_t aheadSlices;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t nextPiece = 0;                  // the next piece to write
    std::size_t added = 0;                      // pieces cut into slices
    std::map<std::size_t, std::string> written; // pieces written ahead of the next to add
    Slicer slicer;
    bool closed = false; // the last slice is cut
    std::deque<Slicer::Slice> queued;
    std::map<std::size_t, std::string> done; // slices compressed ahead of the next to join
    std::size_t joined = 0;
    QByteArray packed;
    std::optional<PackError> failure;
};

detail::PieceDeflater::PieceDeflater(std::size_t pieces, std::size_t threads)
    : state_(std::make_unique<State>(pieces, threads)) {}

detail::PieceDeflater::~PieceDeflater() = default;

void detail::PieceDeflater::run(const std::function<std::string(std::size_t)>& write) {
    State& s = *state_;
    // Made at the first slice: a thread that only writes pieces needs no zlib stream.
    std::optional<SliceDeflater> deflater;
    std::unique_lock lock(s.mutex);
    while (!s.failure && !(s.closed && s.joined == s.slicer.count())) {
        if (!s.queued.empty()) {
            Slicer::Slice slice = std::move(s.queued.front());
            s.queued.pop_front();
            lock.unlock();
            if (!deflater)
                deflater.emplace();
            auto packed = (*deflater)(slice.text, slice.before, slice.last);
            slice.text = {};
            lock.lock();
            if (!packed)
                s.failure = packed.error();
            else
                s.join(slice.index, std::move(packed).value());
        } else if (s.nextPiece < s.pieces && s.nextPiece - s.added < s.aheadPieces &&
                   s.slicer.count() - s.joined < s.aheadSlices) {
            const std::size_t index = s.nextPiece++;
            lock.unlock();
            std::string text = write(index);
            lock.lock();
            s.add(index, std::move(text));
        } else {
            s.changed.wait(lock);
            continue;
        }
        s.changed.notify_all();
    }
}

Result<QByteArray, PackError> detail::PieceDeflater::result() && {
    if (state_->failure)
        return *state_->failure;
    return std::move(state_->packed);
}

Result<QByteArray, PackError> deflateRaw(std::string_view text) {
    const std::size_t slices = std::max<std::size_t>(1, (text.size() + sliceSize - 1) / sliceSize);
    return detail::deflatePieces(
        slices,
        [&] {
            return [&](std::size_t i) {
                return std::string(text.substr(std::min(text.size(), i * sliceSize), sliceSize));
            };
        },
        std::min(slices, usableProcessors()));
}

} // namespace wrenfal
