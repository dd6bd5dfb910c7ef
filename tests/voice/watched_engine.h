#pragma once

#include "voice/rtc/media_engine.h"

#include <memory>
#include <mutex>
#include <optional>

namespace wrenfal::testing {

// A media engine that keeps hold of the latest call's peer connection, so a
// test or benchmark can read the statistics the session reads.
class WatchedEngine final : public rtc::MediaEngine {
public:
    explicit WatchedEngine(std::shared_ptr<rtc::MediaEngine> engine);

    std::shared_ptr<rtc::PeerConnection>
    createPeerConnection(const rtc::PeerConfiguration& configuration,
                         std::shared_ptr<rtc::PeerConnectionObserver> observer) override;

    // The remote audio's entry of the latest call's statistics; nothing
    // without a call or when no report comes within seconds.
    std::optional<rtc::StatisticsEntry> remoteAudio();

    // A number of `entry`, 0 when it has none.
    static double number(const rtc::StatisticsEntry& entry, const char* key);

private:
    std::shared_ptr<rtc::MediaEngine> engine_;
    std::mutex lock_;
    std::weak_ptr<rtc::PeerConnection> latest_;
};

} // namespace wrenfal::testing
