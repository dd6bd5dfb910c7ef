#pragma once

#include "media_engine.h"

#include <memory>
#include <string>

namespace wrenfal::rtc {

class SerialWorker;
class StunWatch;

// Which elements capture and play; tests name a missing one to reach the
// failure path.
struct GstEngineOptions {
    std::string captureElement = "pulsesrc";
    std::string playbackElement = "pulsesink";
    bool operator==(const GstEngineOptions&) const = default;
};

// The engine on GStreamer's webrtcbin: microphone → echo cancellation, noise
// suppression, gain control → Opus → webrtcbin; remote audio → Opus decoder →
// echo probe → speaker. Peer connections made here must be dropped before the
// engine's last owner lets it go.
class GstMediaEngine final : public MediaEngine {
public:
    // Initialises GStreamer for the process; fails when that is impossible.
    static Result<std::shared_ptr<GstMediaEngine>, RtcError> create(GstEngineOptions options = {});
    ~GstMediaEngine() override;

    std::shared_ptr<PeerConnection>
    createPeerConnection(const PeerConfiguration& configuration,
                         std::shared_ptr<PeerConnectionObserver> observer) override;

    // Makes the process's DTLS certificate, which costs 0.1–0.5 s the first
    // time and nothing later. Blocks: call it off the interface thread.
    void warmUpCertificate();

private:
    GstMediaEngine(GstEngineOptions options, std::shared_ptr<SerialWorker> relay,
                   std::shared_ptr<StunWatch> stun);

    GstEngineOptions options_;
    std::shared_ptr<SerialWorker> relay_;
    std::shared_ptr<StunWatch> stun_;
};

} // namespace wrenfal::rtc
