/*
 * Derives an eased number from two endpoints, a start time and a timing, so reading it changes no
 * state.
 */
#include "paper/animated_value.h"

#include <chrono>

namespace wrenfal {

void AnimatedValue::jumpTo(double value) {
    from_ = value;
    to_ = value;
    timing_ = {};
}

void AnimatedValue::animateTo(double target, FrameTime now, EasingTiming timing) {
    if (target == to_) {
        return;
    }
    // Has to come before the assignments below, because valueAt reads the old movement from the
    // same fields.
    from_ = valueAt(now);
    to_ = target;
    start_ = now;
    timing_ = timing;
}

FrameTime AnimatedValue::endsAt() const {
    // On the clock's own ticks, so that a frame at exactly the end counts as the end.
    const std::chrono::duration<double> length(timing_.delaySeconds + timing_.durationSeconds);
    return start_ + std::chrono::round<FrameTime::duration>(length);
}

double AnimatedValue::valueAt(FrameTime now) const {
    if (now >= endsAt()) {
        return to_;
    }
    // With a zero duration, times before the end all fall within the delay, so the division below
    // is not reached.
    const double elapsed = secondsBetween(start_, now) - timing_.delaySeconds;
    if (elapsed <= 0) {
        return from_;
    }
    return from_ + (to_ - from_) * ease(timing_.curve, elapsed / timing_.durationSeconds);
}

bool AnimatedValue::isMovingAt(FrameTime now) const {
    return from_ != to_ && now < endsAt();
}

} // namespace wrenfal
