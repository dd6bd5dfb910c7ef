#pragma once

#include "library/parallel.h"
#include "library/result.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace wrenfal {

// Compressing a packet failed (zlib's status code).
struct PackError {
    int zlibStatus = 0;

    QString text() const;
    bool operator==(const PackError&) const = default;
};

// Raw DEFLATE (RFC 1951) of a text: no zlib header, no trailer. A short text, such as most single
// dialogues, takes one thread: starting others, each with its own zlib stream, would cost more than
// it gives.
Result<QByteArray, PackError> deflateRaw(std::string_view text);

namespace detail {

// The shared state of one packing in pieces.
class PieceDeflater {
public:
    PieceDeflater(std::size_t pieces, std::size_t threads);
    PieceDeflater(const PieceDeflater&) = delete;
    PieceDeflater& operator=(const PieceDeflater&) = delete;
    ~PieceDeflater();

    // One thread's share: compressing a slice when one is waiting, else writing the next piece;
    // returns when the packet is done or failed.
    void run(const std::function<std::string(std::size_t)>& write);
    Result<QByteArray, PackError> result() &&;

private:
    struct State;
    std::unique_ptr<State> state_;
};

template <class MakeWriter>
Result<QByteArray, PackError> deflatePieces(std::size_t pieces, MakeWriter makeWriter, std::size_t threads) {
    PieceDeflater packer(pieces, threads);
    forEachInParallel(threads, [&] {
        return [&, write = makeWriter()](std::size_t) mutable {
            packer.run(std::ref(write));
        };
    });
    return std::move(packer).result();
}

} // namespace detail

// Raw DEFLATE of a text written in pieces, as deflateRaw() of the pieces joined. Pieces are written
// and compressed on every usable processor at once, and only a few are ever held ahead of the join,
// so that neither the text nor its sources are held whole. `makeWriter()` is called once per thread
// and gives that thread's writer: a callable giving the text of piece i. The bytes do not depend on
// the number of threads.
template <class MakeWriter>
Result<QByteArray, PackError> deflatePieces(std::size_t pieces, MakeWriter makeWriter) {
    return detail::deflatePieces(pieces, std::move(makeWriter), usableProcessors());
}

} // namespace wrenfal
