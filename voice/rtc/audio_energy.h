#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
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
    // `samples` holds frames of `channels` interleaved samples at `rate` Hz;
    // each frame counts once, with the mean energy of its channels.
    void add(std::span<const std::int16_t> samples, int channels, int rate);
    AudioEnergyTotals totals() const;

private:
    mutable std::mutex lock_;
    AudioEnergyTotals totals_;
};

} // namespace wrenfal::rtc
