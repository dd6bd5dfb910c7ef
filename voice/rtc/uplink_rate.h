#pragma once

#include <optional>

namespace wrenfal::rtc {

// What one receiver report of the remote side says about our stream.
struct ReceiverReport {
    double fractionLost = 0;                 // of the packets since its last report, 0..1
    std::optional<double> roundTripSeconds;  // when the report allowed it
    bool operator==(const ReceiverReport&) const = default;
};

// The encoder's settings for the uplink.
struct UplinkSetting {
    int bitrate = 0;              // bit/s
    int expectedLossPercent = 0;  // how much redundancy the encoder plans for
    bool operator==(const UplinkSetting&) const = default;
};

// Voice bitrate from the remote side's reports: down at once on loss or a
// round trip growing over its best (a queue filling somewhere), back up
// slowly on clean reports; never outside [floor, ceiling].
class UplinkRate {
public:
    static constexpr int voiceBitrate = 28000;
    static constexpr int floorBitrate = 12000;

    explicit UplinkRate(int ceiling = voiceBitrate);

    UplinkSetting setting() const { return setting_; }
    // A new report, or nothing when none came since the last call.
    UplinkSetting report(const std::optional<ReceiverReport>& report);

private:
    int ceiling_;
    UplinkSetting setting_;
    double loss_ = 0; // smoothed fraction lost
    std::optional<double> bestRoundTrip_;
};

} // namespace wrenfal::rtc
