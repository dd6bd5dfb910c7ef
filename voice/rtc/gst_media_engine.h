#pragma once

#include "media_engine.h"

#include <memory>
#include <mutex>
#include <string>

namespace wrenfal::rtc {

class SerialWorker;
class StunWatch;

// The certificate every call of an engine shows in its DTLS handshake
// (makeDtlsCertificate), made once, on first use.
class DtlsIdentity {
public:
    // Empty when it cannot be made: GStreamer's own is used then.
    const std::string& pem();

private:
    std::once_flag made_;
    std::string pem_;
};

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

    // Makes the DTLS certificates (the calls' own, and GStreamer's, which
    // costs 0.1–0.5 s the first time), so the first call does not wait for
    // them. Blocks: call it off the interface thread.
    void warmUpCertificate();

private:
    GstMediaEngine(GstEngineOptions options, std::shared_ptr<SerialWorker> relay,
                   std::shared_ptr<StunWatch> stun);

    GstEngineOptions options_;
    std::shared_ptr<SerialWorker> relay_;
    std::shared_ptr<StunWatch> stun_;
    std::shared_ptr<DtlsIdentity> certificate_;
};

} // namespace wrenfal::rtc
