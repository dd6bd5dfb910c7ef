#pragma once

#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <zlib.h>

namespace wrenfal::testing {

// Raw DEFLATE (no zlib header or trailer, unless `windowBits` asks for one) back to its bytes; nothing
// when the bytes are not exactly one complete stream. `Bytes` is any contiguous run of chars.
template <class Bytes>
std::optional<std::string> inflateRaw(const Bytes& packed, int windowBits = -MAX_WBITS) {
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(std::data(packed)));
    stream.avail_in = static_cast<uInt>(std::size(packed));
    std::string text;
    std::array<char, 16384> buffer;
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&stream, Z_NO_FLUSH);
        text.append(buffer.data(), buffer.size() - stream.avail_out);
    }
    const bool complete = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return complete ? std::optional(std::move(text)) : std::nullopt;
}

} // namespace wrenfal::testing
