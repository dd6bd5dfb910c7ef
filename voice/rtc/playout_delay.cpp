#include "playout_delay.h"

#include <algorithm>
#include <cmath>

namespace wrenfal::rtc {
namespace {

// Packets spread over about three times the mean deviation of their arrival;
// a little more keeps the odd late one.
int neededMs(double jitterMs) {
    const double wanted = 3 * std::max(0.0, jitterMs) + 5;
    const int rounded = static_cast<int>(std::ceil(wanted / 10)) * 10;
    return std::clamp(rounded, PlayoutDelay::floorMs, PlayoutDelay::ceilingMs);
}

} // namespace

int PlayoutDelay::read(const JitterReading& reading) {
    const bool late = reading.late > late_;
    late_ = std::max(late_, reading.late);
    const int needed = neededMs(reading.jitterMs);
    // Each change is heard (a gap when it grows, a skip when it shrinks): the
    // delay rests a step above what the jitter needs (at the floor on a clean
    // link), grows only once that headroom is used up, and shrinks back to
    // its resting place a step per calm spell.
    const int resting = needed == floorMs ? floorMs : needed + shrinkStepMs;
    if (late) {
        calm_ = 0;
        delayMs_ = std::max(needed, delayMs_) + growStepMs;
    } else if (needed > delayMs_) {
        calm_ = 0;
        delayMs_ = resting;
    } else if (delayMs_ <= resting) {
        calm_ = 0;
    } else if (++calm_ >= calmReadings) {
        calm_ = 0;
        delayMs_ = std::max(resting, delayMs_ - shrinkStepMs);
    }
    delayMs_ = std::clamp(delayMs_, floorMs, ceilingMs);
    return delayMs_;
}

} // namespace wrenfal::rtc
