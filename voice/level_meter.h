#pragma once

#include "voice/rtc/media_engine.h"

#include <map>
#include <string>
#include <vector>

namespace wrenfal {

// One cumulative audio reading of a statistics entry, keyed by its type.
struct EnergySample {
    std::string type; // "inbound-rtp" (the remote voice) or "media-source" (the microphone)
    double energy = 0;
    double duration = 0;
    bool operator==(const EnergySample&) const = default;
};

// The audio entries of a statistics report: type "inbound-rtp" or
// "media-source", "kind" "audio", numeric "totalAudioEnergy" and
// "totalSamplesDuration". Others are skipped.
std::vector<EnergySample> energySamples(const rtc::StatisticsReport& report);

// The loudness of each stream over the last interval, from running totals.
class LevelMeter {
public:
    // Remote audio above this counts as the assistant speaking.
    static constexpr double voiceThreshold = 0.005;

    struct Reading {
        double level = 0;        // the loudest stream's RMS level
        bool voiceHeard = false; // the remote voice was above the threshold
        bool operator==(const Reading&) const = default;
    };

    // The first sample of a type only primes it; a sample whose duration did
    // not advance changes nothing.
    Reading measure(const std::vector<EnergySample>& samples);
    double level() const;
    void reset();

private:
    struct Totals {
        double energy = 0;
        double duration = 0;
    };
    std::map<std::string, Totals> energy_;
    std::map<std::string, double> loudness_;
};

} // namespace wrenfal
