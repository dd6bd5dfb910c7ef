#pragma once

#include <optional>
#include <string_view>

namespace wrenfal::rtc {

// What the remote side asked of the Opus stream it receives, from the format
// parameters ("a=fmtp") of its audio section.
struct OpusParameters {
    bool inbandFec = false; // useinbandfec=1: it decodes in-band redundancy
    bool dtx = false;       // usedtx=1: it prefers discontinuous transmission
    std::optional<int> maxAverageBitrate;
    bool operator==(const OpusParameters&) const = default;
};

// The parameters of the first Opus payload type of the first audio section;
// nothing when the description names no Opus payload there. Reads each line
// once; values out of range are ignored.
std::optional<OpusParameters> opusParameters(std::string_view sdp);

} // namespace wrenfal::rtc
