#pragma once

#include "state/store_platform.h"

namespace wrenfal::bench {

// A store's platform for benchmarks that make no call: no session, the microphone refused, real sleeps.
inline StorePlatform calllessPlatform() {
    return StorePlatform{[](CallSessionRequest) -> std::unique_ptr<CallSession> { return nullptr; },
                         []() -> QCoro::Task<MicrophoneAccess> { co_return MicrophoneAccess::denied; },
                         timerSleeper(),
                         {}};
}

} // namespace wrenfal::bench
