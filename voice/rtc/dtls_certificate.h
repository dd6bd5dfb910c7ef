#pragma once

#include "library/result.h"
#include "media_engine.h"

#include <string>

namespace wrenfal::rtc {

// A self-signed certificate and its private key for a call's DTLS handshake,
// in PEM (certificate first, as GStreamer's DTLS elements read it), on an
// ECDSA P-256 key. GStreamer's own is RSA 2048: its handshake flight is some
// 1.6 kB in six back-to-back datagrams, more than a small link's queue takes
// at once, and every retransmission is the same burst. This one's flight is
// about half of that, and it is made in a millisecond instead of a few hundred.
Result<std::string, RtcError> makeDtlsCertificate();

// The SDP fingerprint of the certificate at the start of `pem`:
// "sha-256 AB:CD:…" (RFC 8122); empty when it holds none.
std::string fingerprintOf(const std::string& pem);

} // namespace wrenfal::rtc
