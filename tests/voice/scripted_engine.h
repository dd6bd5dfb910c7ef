#pragma once

#include "voice/rtc/media_engine.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wrenfal::testing {

// Fakes of the media engine for the session's unit tests: they do what the
// test says, at once, and remember what the session asked of them. Their
// first observers stay reachable after the session clears them, so a test
// can play a late callback of an old attempt.
class ScriptedTrack final : public rtc::MediaTrack {
public:
    explicit ScriptedTrack(std::string id, std::string trackKind = "audio")
        : id_(std::move(id))
        , kind_(std::move(trackKind)) {}
    std::string kind() const override { return kind_; }
    std::string trackId() const override { return id_; }
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool value) override { enabled = value; }

    bool enabled = true;

private:
    std::string id_;
    std::string kind_;
};

class ScriptedChannel final : public rtc::DataChannel {
public:
    ScriptedChannel(std::string label, std::shared_ptr<rtc::DataChannelObserver> observer)
        : first(observer)
        , label_(std::move(label))
        , observer_(std::move(observer)) {}
    std::string label() const override { return label_; }
    rtc::DataChannelState readyState() const override { return state; }
    bool sendText(const std::string& text) override {
        sent.push_back(text);
        return true;
    }
    void setObserver(std::shared_ptr<rtc::DataChannelObserver> observer) override {
        observer_ = std::move(observer);
    }

    // What the remote side does.
    void open();
    void close();
    void receive(const std::string& bytes, bool binary = false);

    rtc::DataChannelState state = rtc::DataChannelState::connecting;
    std::vector<std::string> sent;
    const std::shared_ptr<rtc::DataChannelObserver> first;
    bool observed() const { return observer_ != nullptr; }

private:
    std::string label_;
    std::shared_ptr<rtc::DataChannelObserver> observer_;
};

struct PeerScript {
    bool refuseTrack = false;
    bool refuseChannel = false;
    std::optional<rtc::RtcError> offerError;
    std::optional<rtc::RtcError> remoteError;
    bool holdLocalDescription = false; // the local description never completes
};

class ScriptedPeer final : public rtc::PeerConnection {
public:
    ScriptedPeer(int number, PeerScript script, std::shared_ptr<rtc::PeerConnectionObserver> observer)
        : first(observer)
        , number_(number)
        , script_(std::move(script))
        , observer_(std::move(observer)) {}

    std::shared_ptr<rtc::MediaTrack> addAudioTrack(const rtc::AudioTrackOptions& options) override;
    std::shared_ptr<rtc::DataChannel>
    createDataChannel(const std::string& label, std::shared_ptr<rtc::DataChannelObserver> observer) override;
    void createOffer(DescriptionHandler done) override;
    void setLocalDescription(const rtc::SessionDescription& description, CompletionHandler done) override;
    std::optional<rtc::SessionDescription> localDescription() const override { return local; }
    void setRemoteDescription(const rtc::SessionDescription& description, CompletionHandler done) override;
    rtc::PeerConnectionState connectionState() const override { return state; }
    std::vector<rtc::RtpSender> senders() const override;
    void statistics(StatisticsHandler done) override;
    void setObserver(std::shared_ptr<rtc::PeerConnectionObserver> observer) override {
        observer_ = std::move(observer);
    }
    void close() override { closed = true; }

    // What the network and the remote side do.
    void changeState(rtc::PeerConnectionState next);
    void addRemoteAudio(std::string kind = "audio");

    std::optional<rtc::AudioTrackOptions> trackOptions;
    std::shared_ptr<ScriptedTrack> microphone;
    std::shared_ptr<ScriptedTrack> remote;
    std::shared_ptr<ScriptedChannel> channel;
    std::optional<rtc::SessionDescription> local;
    std::optional<rtc::SessionDescription> remoteDescription;
    rtc::PeerConnectionState state = rtc::PeerConnectionState::fresh;
    bool closed = false;
    int statisticsRequests = 0;
    // Told of the data channel once it exists (thread tests note it under their own lock).
    std::function<void(const std::shared_ptr<ScriptedChannel>&)> channelMade;
    // The statistics the peer reports, asked anew for every request.
    std::function<rtc::StatisticsReport()> report;
    const std::shared_ptr<rtc::PeerConnectionObserver> first;
    bool observed() const { return observer_ != nullptr; }

private:
    int number_;
    PeerScript script_;
    std::shared_ptr<rtc::PeerConnectionObserver> observer_;
};

class ScriptedEngine final : public rtc::MediaEngine {
public:
    // Given to every peer it makes.
    std::function<void(const std::shared_ptr<ScriptedChannel>&)> channelMade;

    std::shared_ptr<rtc::PeerConnection>
    createPeerConnection(const rtc::PeerConfiguration& configuration,
                         std::shared_ptr<rtc::PeerConnectionObserver> observer) override;

    // Null makes the next peer connection fail to be created.
    std::vector<std::optional<PeerScript>> scripts;
    std::vector<std::shared_ptr<ScriptedPeer>> peers;
    std::vector<rtc::PeerConfiguration> configurations;

    ScriptedPeer& last() { return *peers.back(); }
};

} // namespace wrenfal::testing
