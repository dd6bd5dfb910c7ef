#pragma once

#include <cstddef>

namespace wrenfal::rtc {

// Which of the encoder's packets go out under discontinuous transmission. In
// silence Opus makes a packet of at most two bytes every frame. The first of
// each run goes out: it tells the remote decoder that silence began, so it
// makes comfort noise at its usual delay; without it the remote takes the
// gap for loss, conceals it and grows its jitter buffer. The rest stay here.
class SilenceGate {
public:
    static constexpr std::size_t silenceBytes = 2;

    // Whether a packet of `bytes` goes out.
    bool pass(std::size_t bytes);

private:
    bool silent_ = false;
};

} // namespace wrenfal::rtc
