#include "uplink_rate.h"

#include <algorithm>
#include <cmath>

namespace wrenfal::rtc {
namespace {

// Loss below this is the network's usual noise; above the second, the link is
// too small for what we send.
constexpr double tolerableLoss = 0.02;
constexpr double heavyLoss = 0.10;
// A round trip this much over the best seen is a queue growing on the way;
// it is on our way when our packets' jitter at the remote side has grown
// this much over its best too (packets waiting behind others in it).
constexpr double queueingSeconds = 0.1;
constexpr double queueJitterSeconds = 0.01;
constexpr double growth = 1.08;
// Opus plans its in-band redundancy for this much loss at least.
constexpr int leastExpectedLoss = 1;
constexpr int mostExpectedLoss = 25;

} // namespace

UplinkRate::UplinkRate(int ceiling)
    : ceiling_(std::max(floorBitrate, ceiling))
    , setting_{std::min(voiceBitrate, ceiling_), leastExpectedLoss,
               std::min(voiceBitrate, ceiling_) < longFramesBelow ? longFrameMs : shortFrameMs} {}

UplinkSetting UplinkRate::report(const std::optional<ReceiverReport>& report) {
    double bitrate = setting_.bitrate;
    if (report) {
        const double lost = std::clamp(report->fractionLost, 0.0, 1.0);
        loss_ = 0.5 * loss_ + 0.5 * lost;
        bool jittery = false;
        if (report->jitterSeconds) {
            const double jitter = *report->jitterSeconds;
            bestJitter_ = std::min(bestJitter_.value_or(jitter), jitter);
            jittery = jitter > *bestJitter_ + queueJitterSeconds;
        }
        bool queueing = false;
        if (report->roundTripSeconds) {
            const double rtt = *report->roundTripSeconds;
            bestRoundTrip_ = std::min(bestRoundTrip_.value_or(rtt), rtt);
            queueing = rtt > *bestRoundTrip_ + queueingSeconds && (jittery || lost > 0);
        }
        if (lost > heavyLoss)
            bitrate *= 1 - 0.5 * lost;
        else if (queueing)
            bitrate *= 0.7; // every report late by the queue makes it longer
        else if (lost > tolerableLoss)
            bitrate *= 0.85;
        else
            bitrate *= growth;
    }
    setting_.bitrate = std::clamp(static_cast<int>(std::lround(bitrate / 100) * 100), floorBitrate, ceiling_);
    setting_.expectedLossPercent =
        std::clamp(static_cast<int>(std::lround(loss_ * 100)), leastExpectedLoss, mostExpectedLoss);
    // Back to short packets only well above the switch, so it does not flap.
    if (setting_.bitrate < longFramesBelow)
        setting_.frameMs = longFrameMs;
    else if (setting_.bitrate >= longFramesBelow * 5 / 4)
        setting_.frameMs = shortFrameMs;
    return setting_;
}

} // namespace wrenfal::rtc
