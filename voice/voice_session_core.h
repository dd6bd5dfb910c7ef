#pragma once

#include "library/call_close.h"
#include "library/library.h"
#include "service/conversation_service.h"
#include "voice/level_meter.h"
#include "voice/rtc/media_engine.h"
#include "voice/service_socket.h"
#include "voice/session_queue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace wrenfal {

// The state keys a session reports (keys of the string table).
inline constexpr char voiceStateTalking[] = "交谈中";
inline constexpr char voiceStateReconnecting[] = "正在重新连接";

// One call's state machine: signalling with the service, reconnection, live
// events, transcripts and the level meter. Every member except
// currentLevel() runs on the session's queue; what it is told from elsewhere
// (engine, socket, timers) is posted there first and checked against the
// attempt it belongs to.
class VoiceSessionCore : public std::enable_shared_from_this<VoiceSessionCore> {
public:
    struct Parts {
        std::shared_ptr<rtc::MediaEngine> engine;
        std::function<std::unique_ptr<SocketSession>()> socketSession;
        std::shared_ptr<SessionQueue> queue;
    };

    // The largest message the service socket accepts.
    static constexpr std::size_t maxMessageSize = 4 * 1024 * 1024;

    // The request's onState and onClose (exactly once) are called on the queue.
    static std::shared_ptr<VoiceSessionCore> make(CallSessionRequest request, Parts parts);

    void start();
    void end() { hangUp(); }
    // Stops sending the microphone's sound, or sends it again, on the same
    // track; it holds across reconnections.
    void setMuted(bool muted);
    // The owner is going away: stop everything and report nothing.
    void shutdown();

    // Any thread.
    double currentLevel() const;

private:
    using Clock = SessionQueue::Clock;
    class AttemptObserver;

    VoiceSessionCore(CallSessionRequest request, Parts parts);

    // Runs `action` after `delay` if the session still exists, the attempt is
    // still `attempt` and the call is not closed.
    void after(Clock::duration delay, std::int64_t attempt, std::function<void(VoiceSessionCore&)> action);
    // Moves `action` onto the queue, bound the same way, without delay.
    std::function<void(std::function<void(VoiceSessionCore&)>)> poster(std::int64_t attempt);

    void connect();
    // Ends the attempt unless it talks within `bound` of its start or of the last progress on its
    // service socket: a large opening on a slow uplink takes long but keeps moving.
    void awaitTalking(std::int64_t attempt, Clock::duration bound);
    void offerCreated(std::int64_t attempt, Result<rtc::SessionDescription, rtc::RtcError> offer);
    void open(std::int64_t attempt);
    void handleService(const std::string& text);
    void handleLive(const std::string& bytes);
    void relay(const std::string& event);
    void leaveWhenQuiet(Clock::time_point asked);

    void channelStateChanged(rtc::DataChannelState state);
    void peerStateChanged(rtc::PeerConnectionState state);
    void receiverAdded(std::shared_ptr<rtc::MediaTrack> track);

    void lost();
    void disconnect();
    void hangUp();
    void finish(CallCloseReason reason);
    void notify(const QString& key);

    void startMeter();
    void sampleLevels();
    void measure(const std::vector<EnergySample>& samples);
    void setLevel(double level);

    rtc::PeerConfiguration peerConfiguration() const;

    const CallSessionRequest request_;
    const Parts parts_;

    std::shared_ptr<rtc::PeerConnection> peer_;
    std::shared_ptr<rtc::DataChannel> channel_;
    std::unique_ptr<ServiceSocket> service_;
    std::unique_ptr<SocketSession> urlSession_;
    std::shared_ptr<rtc::MediaTrack> microphone_;
    std::shared_ptr<rtc::MediaTrack> remoteAudio_;
    bool muted_ = false;
    std::int64_t attempt_ = 0;
    std::string live_;
    bool talking_ = false;
    bool ending_ = false;
    bool closed_ = false;
    std::optional<Clock::time_point> retryUntil_;
    Clock::time_point lastProgress_{}; // the attempt's start, or the socket's last progress since
    // Each attempt's opening lists the library; a retry reads again only what changed.
    ListingCache listings_;

    std::unique_ptr<RepeatingTimer> meter_;
    Clock::time_point lastVoice_ = Clock::time_point::min();
    LevelMeter levels_; // energy and loudness per statistics type
    mutable std::mutex levelLock_;
    double level_ = 0;
};

} // namespace wrenfal
