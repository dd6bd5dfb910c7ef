#pragma once

#include <string>
#include <vector>

namespace wrenfal::rtc {

// One gathered local candidate: its media section and its "candidate:" text.
struct IceCandidate {
    unsigned mline = 0;
    std::string candidate;
    bool operator==(const IceCandidate&) const = default;
};

// The SDP text with every candidate as an "a=" line of its media section,
// unless that section already lists it; candidates are never sent on their own.
std::string withCandidates(const std::string& sdp, const std::vector<IceCandidate>& candidates);

// The SDP text with "a=msid:<stream> <track>" in each audio section that has no msid.
std::string withStreamIds(const std::string& sdp, const std::string& streamId, const std::string& trackId);

// The SDP text with every "a=fingerprint:" line naming `fingerprint`
// ("sha-256 AB:CD:…") instead.
std::string withFingerprint(const std::string& sdp, const std::string& fingerprint);

} // namespace wrenfal::rtc
