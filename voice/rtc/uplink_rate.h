#pragma once

#include <optional>

namespace wrenfal::rtc {

// What one receiver report of the remote side says about our stream.
struct ReceiverReport {
    double fractionLost = 0;                // of the packets since its last report, 0..1
    std::optional<double> roundTripSeconds; // when the report allowed it
    std::optional<double> jitterSeconds;    // interarrival jitter of our packets there
    bool operator==(const ReceiverReport&) const = default;
};

// The encoder's settings for the uplink.
struct UplinkSetting {
    int bitrate = 0;             // bit/s
    int expectedLossPercent = 0; // how much redundancy the encoder plans for
    int frameMs = 20;            // packet length
    bool operator==(const UplinkSetting&) const = default;
};

// Voice bitrate from the remote side's reports: down at once on loss of our
// packets, or on a round trip growing over its best (a queue filling) while
// our packets' jitter grows over its best or some of them are lost (the queue
// is on our way); back up slowly on clean reports, held while no report
// comes; never outside [floor, ceiling]. A round trip alone cannot tell the
// direction: a full downlink makes it grow as much, and throttling our
// uplink for it helps nothing. Near the floor packets get twice as long: on a small
// link their headers (some 28 kbit/s at 50 packets a second) cost more than
// the voice, and 20 ms more delay beats a growing queue.
class UplinkRate {
public:
    static constexpr int voiceBitrate = 28000;
    static constexpr int floorBitrate = 12000;
    static constexpr int longFramesBelow = 16000;
    static constexpr int shortFrameMs = 20;
    static constexpr int longFrameMs = 40;

    explicit UplinkRate(int ceiling = voiceBitrate);

    UplinkSetting setting() const { return setting_; }
    // A new report, or nothing when none came since the last call.
    UplinkSetting report(const std::optional<ReceiverReport>& report);

private:
    int ceiling_;
    UplinkSetting setting_;
    double loss_ = 0; // smoothed fraction lost
    std::optional<double> bestRoundTrip_;
    std::optional<double> bestJitter_;
};

} // namespace wrenfal::rtc
