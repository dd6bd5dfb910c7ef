/*
 * Edits SDP text by cutting it into sections of lines, changing or adding lines, and joining them
 * again. The cut drops line ends and empty lines and the join ends each line with CRLF, so a
 * rebuilt text is normalised even where no line was edited. The early returns hand back the text
 * exactly as it came.
 */
#include "sdp_candidates.h"

#include <string_view>

namespace wrenfal::rtc {
namespace {

// SDP text split into the session part (index 0) and one part per "m=" line.
std::vector<std::vector<std::string>> sections(const std::string& sdp) {
    std::vector<std::vector<std::string>> parts(1);
    std::string_view rest(sdp);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if (line.starts_with("m="))
            parts.emplace_back();
        // Lines before the first "m=" land in part 0, which exists from the start even if it stays
        // empty.
        parts.back().emplace_back(line);
    }
    return parts;
}

std::string joined(const std::vector<std::vector<std::string>>& parts) {
    std::string text;
    for (const auto& part : parts)
        for (const auto& line : part)
            text += line + "\r\n";
    return text;
}

bool contains(const std::vector<std::string>& lines, std::string_view line) {
    for (const auto& present : lines)
        if (present == line)
            return true;
    return false;
}

} // namespace

std::string withCandidates(const std::string& sdp, const std::vector<IceCandidate>& candidates) {
    if (candidates.empty())
        return sdp;
    auto parts = sections(sdp);
    for (const auto& candidate : candidates) {
        // Part 0 is the session part, so media section 0 is part 1. A candidate for a section the
        // text lacks is skipped.
        const std::size_t index = candidate.mline + 1;
        if (index >= parts.size() || candidate.candidate.empty())
            continue;
        // The prefix goes on before the comparison, since the stored lines carry it; a candidate
        // repeated in the list is thus also added once.
        std::string line =
            candidate.candidate.starts_with("a=") ? candidate.candidate : "a=" + candidate.candidate;
        if (!contains(parts[index], line))
            parts[index].push_back(std::move(line));
    }
    return joined(parts);
}

std::string withStreamIds(const std::string& sdp, const std::string& streamId, const std::string& trackId) {
    if (streamId.empty())
        return sdp;
    auto parts = sections(sdp);
    bool changed = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        auto& part = parts[i];
        // Parts from 1 on begin with their "m=" line, so front() always exists here.
        if (!part.front().starts_with("m=audio "))
            continue;
        bool hasMsid = false;
        for (const auto& line : part)
            hasMsid = hasMsid || line.starts_with("a=msid:");
        if (hasMsid)
            continue;
        part.push_back("a=msid:" + streamId + (trackId.empty() ? "" : " " + trackId));
        changed = true;
    }
    return changed ? joined(parts) : sdp;
}

std::string withFingerprint(const std::string& sdp, const std::string& fingerprint) {
    auto parts = sections(sdp);
    // Covers the session part too, as a fingerprint may stand at either level; where there is
    // none, none is added.
    for (auto& part : parts)
        for (auto& line : part)
            if (line.starts_with("a=fingerprint:"))
                line = "a=fingerprint:" + fingerprint;
    return joined(parts);
}

} // namespace wrenfal::rtc
