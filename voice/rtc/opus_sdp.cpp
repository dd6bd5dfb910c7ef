/*
 * Finds the first Opus payload type in the first audio section of an SDP text and reads that
 * payload's format parameters. The text is split once into trimmed lines, which are then walked
 * twice: first for the "a=rtpmap:" line that gives the payload number, then for the "a=fmtp:" line
 * that carries the same number. The lines are views into the caller's text, so they hold only
 * while that text lives.
 */
#include "opus_sdp.h"

#include <charconv>
#include <vector>

namespace wrenfal::rtc {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::optional<int> number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one number that fits an int: "111x", an empty text and an overflowing
    // value all give nothing.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> lines(std::string_view sdp) {
    std::vector<std::string_view> found;
    while (!sdp.empty()) {
        const auto end = sdp.find('\n');
        found.push_back(trimmed(sdp.substr(0, end)));
        if (end == std::string_view::npos)
            break;
        sdp.remove_prefix(end + 1);
    }
    return found;
}

// "a=rtpmap:111 opus/48000/2" → 111.
std::optional<int> opusPayload(std::string_view line) {
    if (!startsWith(line, "a=rtpmap:"))
        return std::nullopt;
    line.remove_prefix(9);
    const auto space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    // In "111 opus/48000/2" the space is at 3 and the slash at 8, so the codec is 8 - 3 - 1 = 4
    // characters long. With no slash the length is huge and substr stops at the end of the line.
    const std::string_view codec = line.substr(space + 1, line.find('/', space) - space - 1);
    return equalsIgnoringCase(codec, "opus") ? number(line.substr(0, space)) : std::nullopt;
}

// The parameter text of "a=fmtp:<payload> ..." when the line is about `payload`.
std::optional<std::string_view> formatOf(std::string_view line, int payload) {
    if (!startsWith(line, "a=fmtp:"))
        return std::nullopt;
    line.remove_prefix(7);
    const auto space = line.find(' ');
    // A malformed number is an empty optional, which never equals `payload`.
    if (number(line.substr(0, space)) != payload)
        return std::nullopt;
    // A matching line without parameters gives an empty text, not nullopt, so the search ends
    // there and parse() keeps its defaults.
    return space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
}

OpusParameters parse(std::string_view format) {
    OpusParameters parameters;
    while (!format.empty()) {
        const auto end = format.find(';');
        const std::string_view item = trimmed(format.substr(0, end));
        // Steps past the item before any `continue` below, or a skipped item would be read
        // forever.
        format = end == std::string_view::npos ? std::string_view() : format.substr(end + 1);
        const auto equals = item.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(item.substr(0, equals));
        const auto value = number(trimmed(item.substr(equals + 1)));
        if (!value)
            continue;
        // Unknown keys are ignored and a repeated key takes its last usable value:
        // "usedtx=1;usedtx=0" ends as false. Any number but 1 turns a flag off.
        if (equalsIgnoringCase(key, "useinbandfec"))
            parameters.inbandFec = *value == 1;
        else if (equalsIgnoringCase(key, "usedtx"))
            parameters.dtx = *value == 1;
        // RFC 7587's range.
        else if (equalsIgnoringCase(key, "maxaveragebitrate") && *value >= 6000 && *value <= 510000)
            parameters.maxAverageBitrate = *value;
    }
    return parameters;
}

} // namespace

std::optional<OpusParameters> opusParameters(std::string_view sdp) {
    const auto all = lines(sdp);
    bool audio = false;
    std::optional<int> payload;
    std::optional<std::string_view> format;
    for (const std::string_view line : all) {
        if (startsWith(line, "m=")) {
            if (audio)
                break; // only the first audio section
            audio = startsWith(line, "m=audio ");
            continue;
        }
        if (!audio)
            continue;
        if (!payload)
            payload = opusPayload(line);
    }
    if (!payload)
        return std::nullopt;
    // A second walk is needed because the fmtp line may stand before the rtpmap line, when the
    // payload number is not yet known.
    audio = false;
    for (const std::string_view line : all) {
        if (startsWith(line, "m=")) {
            if (audio)
                break;
            audio = startsWith(line, "m=audio ");
        } else if (audio && !format) {
            format = formatOf(line, *payload);
        }
    }
    // No fmtp line still means Opus is there, with default parameters; nullopt is kept for no Opus
    // at all.
    return format ? parse(*format) : OpusParameters{};
}

} // namespace wrenfal::rtc
