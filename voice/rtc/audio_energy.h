#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

namespace wrenfal::rtc {

// The W3C running audio totals of one stream: the sum over samples of
// (sample / full scale)² × sample duration, and the duration itself.
struct AudioEnergyTotals {
    double totalAudioEnergy = 0;
    double totalSamplesDuration = 0;
    bool operator==(const AudioEnergyTotals&) const = default;
};

// Accumulates the totals from interleaved signed 16-bit buffers. Written from
// a streaming thread, read by the statistics request: guarded.
class AudioEnergyMeter {
public:
    using Clock = std::chrono::steady_clock;

    // `samples` holds frames of `channels` interleaved samples at `rate` Hz,
    // arriving `at`; each frame counts once, with the mean energy of its channels.
    void add(std::span<const std::int16_t> samples, int channels, int rate,
             Clock::time_point at = Clock::now());
    AudioEnergyTotals totals() const;
    // The totals of a received stream as its playout sees them at `now`: time
    // in which nothing was decoded counts as silent samples, as libwebrtc
    // counts concealed ones, so the level falls to 0 when packets stop.
    AudioEnergyTotals playedTotals(Clock::time_point now = Clock::now());

    // How far decoding may fall behind the clock before the gap counts.
    static constexpr std::chrono::milliseconds concealAfter{100};

private:
    mutable std::mutex lock_;
    AudioEnergyTotals totals_;
    std::optional<Clock::time_point> first_;
    double concealed_ = 0;
};

} // namespace wrenfal::rtc
