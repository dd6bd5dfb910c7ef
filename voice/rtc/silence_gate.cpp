/*
 * Drops repeated silence: of packets sized 40, 2, 1 and 60, only the third stays.
 */
#include "silence_gate.h"

namespace wrenfal::rtc {

bool SilenceGate::pass(std::size_t bytes) {
    const bool wasSilent = silent_;
    silent_ = bytes <= silenceBytes;
    return !silent_ || !wasSilent;
}

} // namespace wrenfal::rtc
