#pragma once

#include <cstdint>

namespace wrenfal::rtc {

// What the jitter buffer measured so far: its running counts and the
// interarrival jitter (RFC 3550) of the remote stream.
struct JitterReading {
    std::uint64_t late = 0; // packets that came after their playout time
    double jitterMs = 0;
    bool operator==(const JitterReading&) const = default;
};

// How long remote audio waits for late packets. It stays at the floor on a
// clean link; it grows at once to what the measured jitter needs, or by a step
// when packets still come too late; it shrinks by a small step only after a
// calm spell, so one quiet minute does not undo what a jittery link needs.
// It is the latency of webrtcbin's jitter buffer, set while the call plays
// from the buffer's own figures (its interarrival jitter and its count of
// packets that came too late to be played).
class PlayoutDelay {
public:
    static constexpr int floorMs = 10;
    static constexpr int ceilingMs = 200;
    static constexpr int growStepMs = 20;
    static constexpr int shrinkStepMs = 10;
    // Readings without a late packet before each shrinking step.
    static constexpr int calmReadings = 10;

    int delayMs() const { return delayMs_; }
    // Takes a reading (about once a second); returns the delay to use now.
    int read(const JitterReading& reading);

private:
    int delayMs_ = floorMs;
    std::uint64_t late_ = 0;
    int calm_ = 0;
};

} // namespace wrenfal::rtc
