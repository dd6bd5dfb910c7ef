#pragma once

#include "library/result.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The real-time media interface the voice session drives: one peer connection
// with a microphone track and one data channel, offer and answer, statistics.
// Observers may be called on any thread the engine likes; they must only hand
// the news on (never call back into the engine from inside a callback).
namespace wrenfal::rtc {

struct RtcError {
    std::string message;
    bool operator==(const RtcError&) const = default;
};

struct SessionDescription {
    enum class Type { offer, answer };
    Type type = Type::offer;
    std::string sdp;
    bool operator==(const SessionDescription&) const = default;
};

enum class PeerConnectionState { fresh, connecting, connected, disconnected, failed, closed };
enum class DataChannelState { connecting, open, closing, closed };

// One statistics entry: its W3C type ("inbound-rtp", "media-source", ...) and values.
using StatisticsValue = std::variant<double, std::string, bool>;
struct StatisticsEntry {
    std::string type;
    std::map<std::string, StatisticsValue> values;
    bool operator==(const StatisticsEntry&) const = default;
};
// Entry id to entry.
using StatisticsReport = std::map<std::string, StatisticsEntry>;

// A local or remote audio track; a disabled track carries silence, and
// enabling it again carries sound on the same track, with no renegotiation.
class MediaTrack {
public:
    virtual ~MediaTrack() = default;
    virtual std::string kind() const = 0; // "audio"
    virtual std::string trackId() const = 0;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

struct RtpSender {
    std::shared_ptr<MediaTrack> track;
};

class DataChannelObserver {
public:
    virtual ~DataChannelObserver() = default;
    virtual void dataChannelStateChanged(DataChannelState state) = 0;
    // Received bytes, with the binary flag the remote side set.
    virtual void dataChannelMessage(std::string bytes, bool binary) = 0;
};

class DataChannel {
public:
    virtual ~DataChannel() = default;
    virtual std::string label() const = 0;
    virtual DataChannelState readyState() const = 0;
    // Sends a text (not binary) message carrying UTF-8. False when it could not be queued.
    virtual bool sendText(const std::string& text) = 0;
    // Null clears the observer; no callback starts after that returns.
    virtual void setObserver(std::shared_ptr<DataChannelObserver> observer) = 0;
};

class PeerConnectionObserver {
public:
    virtual ~PeerConnectionObserver() = default;
    virtual void peerConnectionStateChanged(PeerConnectionState state) = 0;
    // The track of a new receiver: the remote side's media.
    virtual void receiverAdded(std::shared_ptr<MediaTrack> track) = 0;
};

// Audio processing on the microphone before it is encoded.
struct AudioProcessing {
    bool echoCancellation = true;
    bool noiseSuppression = true;
    bool autoGainControl = true;
    bool operator==(const AudioProcessing&) const = default;
};

struct AudioTrackOptions {
    std::string trackId;
    std::vector<std::string> streamIds;
    AudioProcessing processing;
    // The capture source's name on the sound server; empty for its default.
    std::string device = {};
    bool operator==(const AudioTrackOptions&) const = default;
};

class PeerConnection {
public:
    using DescriptionHandler = std::function<void(Result<SessionDescription, RtcError>)>;
    using CompletionHandler = std::function<void(std::optional<RtcError>)>;
    using StatisticsHandler = std::function<void(StatisticsReport)>;

    virtual ~PeerConnection() = default;

    // Captures the microphone into a new outgoing track. Null when the
    // capture chain cannot be built.
    virtual std::shared_ptr<MediaTrack> addAudioTrack(const AudioTrackOptions& options) = 0;
    // Null when the channel cannot be made.
    virtual std::shared_ptr<DataChannel> createDataChannel(const std::string& label,
                                                           std::shared_ptr<DataChannelObserver> observer) = 0;

    virtual void createOffer(DescriptionHandler done) = 0;
    virtual void setLocalDescription(const SessionDescription& description, CompletionHandler done) = 0;
    // The local description with every candidate gathered so far.
    virtual std::optional<SessionDescription> localDescription() const = 0;
    virtual void setRemoteDescription(const SessionDescription& description, CompletionHandler done) = 0;

    virtual PeerConnectionState connectionState() const = 0;
    virtual std::vector<RtpSender> senders() const = 0;
    virtual void statistics(StatisticsHandler done) = 0;

    virtual void setObserver(std::shared_ptr<PeerConnectionObserver> observer) = 0;
    // Stops all media; later callbacks are not delivered.
    virtual void close() = 0;
};

struct PeerConfiguration {
    // The remote side is on this machine: also gather candidates on 127.0.0.1.
    bool loopbackPeer = false;
    bool operator==(const PeerConfiguration&) const = default;
};

// Makes peer connections. One per process is enough; thread-safe.
class MediaEngine {
public:
    virtual ~MediaEngine() = default;
    // Null when the engine cannot make one (a missing part, a broken set-up).
    virtual std::shared_ptr<PeerConnection>
    createPeerConnection(const PeerConfiguration& configuration,
                         std::shared_ptr<PeerConnectionObserver> observer) = 0;
};

} // namespace wrenfal::rtc
