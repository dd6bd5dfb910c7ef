/*
 * Works out how loud each audio stream was between two statistics reports from their running
 * totals. energySamples picks the usable audio entries out of a report, and measure compares them
 * with the totals kept from the call before, by type. Reports must therefore be passed in order of
 * time, and reset makes the next one a fresh start.
 */
#include "level_meter.h"

#include <algorithm>
#include <cmath>

namespace wrenfal {
namespace {

const double* number(const rtc::StatisticsEntry& entry, const char* key) {
    const auto found = entry.values.find(key);
    return found == entry.values.end() ? nullptr : std::get_if<double>(&found->second);
}

} // namespace

std::vector<EnergySample> energySamples(const rtc::StatisticsReport& report) {
    std::vector<EnergySample> samples;
    for (const auto& [id, entry] : report) {
        if (entry.type != "inbound-rtp" && entry.type != "media-source")
            continue;
        const auto kind = entry.values.find("kind");
        const auto* kindText = kind == entry.values.end() ? nullptr : std::get_if<std::string>(&kind->second);
        if (!kindText || *kindText != "audio")
            continue;
        const double* energy = number(entry, "totalAudioEnergy");
        const double* duration = number(entry, "totalSamplesDuration");
        if (!energy || !duration)
            continue;
        samples.push_back({entry.type, *energy, *duration});
    }
    return samples;
}

LevelMeter::Reading LevelMeter::measure(const std::vector<EnergySample>& samples) {
    bool heard = false;
    for (const auto& sample : samples) {
        const auto previous = energy_.find(sample.type);
        // Skipping these keeps the divisor below above zero and leaves the stored totals and
        // loudness as they were.
        if (previous != energy_.end() && previous->second.duration >= sample.duration)
            continue;
        const bool primed = previous != energy_.end();
        const Totals before = primed ? previous->second : Totals{};
        energy_[sample.type] = {sample.energy, sample.duration};
        if (!primed)
            continue;
        // The root of mean energy over the interval: 0.0001 more energy in 1 s gives 0.01, above
        // the voice threshold. Falling energy counts as silence.
        const double loudness =
            std::sqrt(std::max(sample.energy - before.energy, 0.0) / (sample.duration - before.duration));
        if (sample.type == "inbound-rtp" && loudness > voiceThreshold)
            heard = true;
        loudness_[sample.type] = loudness;
    }
    return {level(), heard};
}

// A type missing from the latest samples still counts with its last loudness. Until some type has
// had two advancing samples the result is 0.
double LevelMeter::level() const {
    double loudest = 0;
    for (const auto& [type, loudness] : loudness_)
        loudest = std::max(loudest, loudness);
    return loudest;
}

void LevelMeter::reset() {
    energy_.clear();
    loudness_.clear();
}

} // namespace wrenfal
