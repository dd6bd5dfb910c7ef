/*
 * Acts out the media engine without any network: completion handlers and observers run inside the
 * call that triggers them, on the caller's stack. The engine hands one script to each peer it
 * makes, and the peer consults it when asked for a track, a channel or a description. Remote
 * events go to the observer given at construction, even after the session has replaced or cleared
 * its own.
 */
#include "scripted_engine.h"

namespace wrenfal::testing {

// The state changes before the observer is told, so a callback that asks readyState() sees the new
// value.
void ScriptedChannel::open() {
    state = rtc::DataChannelState::open;
    if (first)
        first->dataChannelStateChanged(state);
}

void ScriptedChannel::close() {
    state = rtc::DataChannelState::closed;
    if (first)
        first->dataChannelStateChanged(state);
}

void ScriptedChannel::receive(const std::string& bytes, bool binary) {
    if (first)
        first->dataChannelMessage(bytes, binary);
}

std::shared_ptr<rtc::MediaTrack> ScriptedPeer::addAudioTrack(const rtc::AudioTrackOptions& options) {
    if (script_.refuseTrack)
        return nullptr;
    trackOptions = options;
    microphone = std::make_shared<ScriptedTrack>(options.trackId);
    return microphone;
}

std::shared_ptr<rtc::DataChannel>
ScriptedPeer::createDataChannel(const std::string& label,
                                std::shared_ptr<rtc::DataChannelObserver> observer) {
    if (script_.refuseChannel)
        return nullptr;
    // The hook runs before the channel is returned, so a test holds the channel before the session
    // does.
    channel = std::make_shared<ScriptedChannel>(label, std::move(observer));
    if (channelMade)
        channelMade(channel);
    return channel;
}

// The peer's number is written into the SDP, so offers of different attempts differ: the second
// peer's origin line starts with "o=- 2 0".
void ScriptedPeer::createOffer(DescriptionHandler done) {
    if (script_.offerError) {
        done(*script_.offerError);
        return;
    }
    done(rtc::SessionDescription{rtc::SessionDescription::Type::offer,
                                 "v=0\r\no=- " + std::to_string(number_) + " 0 IN IP4 127.0.0.1\r\n"});
}

void ScriptedPeer::setLocalDescription(const rtc::SessionDescription& description, CompletionHandler done) {
    // The handler is dropped uncalled and local stays empty, which leaves the caller waiting.
    if (script_.holdLocalDescription)
        return;
    local = description;
    done(std::nullopt);
}

// The description is recorded even when the script then reports an error for it.
void ScriptedPeer::setRemoteDescription(const rtc::SessionDescription& description, CompletionHandler done) {
    remoteDescription = description;
    done(script_.remoteError);
}

std::vector<rtc::RtpSender> ScriptedPeer::senders() const {
    if (!microphone)
        return {};
    return {rtc::RtpSender{microphone}};
}

void ScriptedPeer::statistics(StatisticsHandler done) {
    ++statisticsRequests;
    done(report ? report() : rtc::StatisticsReport{});
}

void ScriptedPeer::changeState(rtc::PeerConnectionState next) {
    state = next;
    if (first)
        first->peerConnectionStateChanged(next);
}

void ScriptedPeer::addRemoteAudio(std::string kind) {
    remote = std::make_shared<ScriptedTrack>("remote", std::move(kind));
    if (first)
        first->receiverAdded(remote);
}

std::shared_ptr<rtc::PeerConnection>
ScriptedEngine::createPeerConnection(const rtc::PeerConfiguration& configuration,
                                     std::shared_ptr<rtc::PeerConnectionObserver> observer) {
    // Recorded before the script is consulted, so a refused peer connection leaves its
    // configuration too.
    configurations.push_back(configuration);
    // With no scripts queued the peer behaves normally. Otherwise the front entry is used up, and
    // a null entry makes creation fail.
    std::optional<PeerScript> script = PeerScript{};
    if (!scripts.empty()) {
        script = scripts.front();
        scripts.erase(scripts.begin());
    }
    if (!script)
        return nullptr;
    // Numbers count the peers actually made, from 1; a refused creation takes none.
    peers.push_back(
        std::make_shared<ScriptedPeer>(static_cast<int>(peers.size()) + 1, *script, std::move(observer)));
    peers.back()->channelMade = channelMade;
    return peers.back();
}

} // namespace wrenfal::testing
