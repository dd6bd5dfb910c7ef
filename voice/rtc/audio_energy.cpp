/*
 * Keeps running totals of energy and duration for a stream of 16-bit audio, and can fill gaps with
 * silent time when read as played. add does its sums before taking lock_, so readers wait only for
 * the totals to be updated.
 */
#include "audio_energy.h"

namespace wrenfal::rtc {

void AudioEnergyMeter::add(std::span<const std::int16_t> samples, int channels, int rate,
                           Clock::time_point at) {
    if (channels <= 0 || rate <= 0)
        return;
    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
    if (frames == 0)
        return;
    constexpr double fullScale = 32768.0;
    double squares = 0;
    // Samples of an incomplete last frame are left out: 7 samples in 2 channels count as 3 frames.
    for (std::size_t i = 0; i < frames * static_cast<std::size_t>(channels); ++i) {
        const double s = samples[i] / fullScale;
        squares += s * s;
    }
    const double frameDuration = 1.0 / rate;
    const double energy = squares / channels * frameDuration;
    const double duration = static_cast<double>(frames) * frameDuration;
    std::lock_guard guard(lock_);
    if (!first_)
        first_ = at;
    totals_.totalAudioEnergy += energy;
    totals_.totalSamplesDuration += duration;
}

AudioEnergyTotals AudioEnergyMeter::totals() const {
    std::lock_guard guard(lock_);
    return totals_;
}

AudioEnergyTotals AudioEnergyMeter::playedTotals(Clock::time_point now) {
    std::lock_guard guard(lock_);
    if (first_) {
        const double due = std::chrono::duration<double>(now - *first_ - concealAfter).count();
        const double covered = totals_.totalSamplesDuration + concealed_;
        // With 1.5 s decoded by 2 s after the first buffer, 1.9 s is due, so 0.4 s of silence is
        // added. It is not taken back when late audio arrives, so the duration does not shrink.
        if (due > covered)
            concealed_ += due - covered;
    }
    return {totals_.totalAudioEnergy, totals_.totalSamplesDuration + concealed_};
}

} // namespace wrenfal::rtc
