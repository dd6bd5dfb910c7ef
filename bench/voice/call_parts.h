#pragma once

// What every call benchmark starts with: the reference service, and a media engine whose DTLS
// certificate is already made (so that making it is not timed).

#include "reference_peer.h"
#include "voice/rtc/gst_media_engine.h"

#include <memory>
#include <string>

namespace wrenfal::testing {

struct CallParts {
    std::unique_ptr<ReferencePeer> peer;
    std::shared_ptr<rtc::GstMediaEngine> engine;
    std::string why; // what could not be started, when a part is missing

    explicit operator bool() const { return peer && engine; }
};

inline CallParts startCallParts() {
    CallParts parts;
    parts.peer = ReferencePeer::start(parts.why);
    if (!parts.peer)
        return parts;
    auto made = rtc::GstMediaEngine::create();
    if (!made) {
        parts.why = made.error().message;
        return parts;
    }
    parts.engine = made.value();
    parts.engine->warmUpCertificate();
    return parts;
}

} // namespace wrenfal::testing
