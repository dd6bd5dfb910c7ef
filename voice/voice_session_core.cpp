/*
 * Drives one call through numbered connection attempts. An attempt makes a peer, a microphone
 * track and a data channel, creates an offer, sends the description with the library listing over
 * the service socket and applies the answer; the open channel then counts as talking. Engine and
 * socket callbacks reach the queue tagged with their attempt number, and disconnect() raises that
 * number, so late news of an old attempt is dropped. A loss either schedules another attempt or
 * finishes the call.
 */
#include "voice_session_core.h"

#include "service/call_packet.h"
#include "voice/call_messages.h"

#include <QHostAddress>
#include <QUrl>

namespace wrenfal {
namespace {

using namespace std::chrono_literals;

std::string bytesOf(const QByteArray& data) {
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

} // namespace

// The delegate of one attempt's peer connection and data channel: it only
// moves what it hears onto the queue, bound to its attempt.
class VoiceSessionCore::AttemptObserver final : public rtc::PeerConnectionObserver,
                                                public rtc::DataChannelObserver {
public:
    explicit AttemptObserver(std::function<void(std::function<void(VoiceSessionCore&)>)> post)
        : post_(std::move(post)) {}

    void peerConnectionStateChanged(rtc::PeerConnectionState state) override {
        post_([state](VoiceSessionCore& session) { session.peerStateChanged(state); });
    }
    void receiverAdded(std::shared_ptr<rtc::MediaTrack> track) override {
        post_([track = std::move(track)](VoiceSessionCore& session) { session.receiverAdded(track); });
    }
    void dataChannelStateChanged(rtc::DataChannelState state) override {
        post_([state](VoiceSessionCore& session) { session.channelStateChanged(state); });
    }
    void dataChannelMessage(std::string bytes, bool) override {
        post_([bytes = std::move(bytes)](VoiceSessionCore& session) { session.handleLive(bytes); });
    }

private:
    std::function<void(std::function<void(VoiceSessionCore&)>)> post_;
};

std::shared_ptr<VoiceSessionCore> VoiceSessionCore::make(CallSessionRequest request, Parts parts) {
    return std::shared_ptr<VoiceSessionCore>(new VoiceSessionCore(std::move(request), std::move(parts)));
}

VoiceSessionCore::VoiceSessionCore(CallSessionRequest request, Parts parts)
    : request_(std::move(request))
    , parts_(std::move(parts)) {}

// The weak pointer keeps a pending timer from prolonging the session's life; once locked, the
// session lives until the action returns. The attempt is compared when the delay ends, so a timer
// set under attempt 3 does nothing if disconnect() has since made it 4.
void VoiceSessionCore::after(Clock::duration delay, std::int64_t attempt,
                             std::function<void(VoiceSessionCore&)> action) {
    parts_.queue->after(delay, [weak = weak_from_this(), attempt, action = std::move(action)] {
        const auto session = weak.lock();
        if (session && session->attempt_ == attempt && !session->closed_)
            action(*session);
    });
}

// The returned function may be called on another thread, so it reads no session member there: the
// checks run inside the posted work. It holds the queue itself and can still post after the
// session is gone.
std::function<void(std::function<void(VoiceSessionCore&)>)> VoiceSessionCore::poster(std::int64_t attempt) {
    return [weak = weak_from_this(), queue = parts_.queue,
            attempt](std::function<void(VoiceSessionCore&)> action) {
        queue->post([weak, attempt, action = std::move(action)] {
            const auto session = weak.lock();
            if (session && session->attempt_ == attempt && !session->closed_)
                action(*session);
        });
    };
}

// urlSession_ doubles as the mark that the call has started, so a second start() does nothing.
// disconnect() leaves it in place, because the next attempt opens its socket from it.
void VoiceSessionCore::start() {
    if (closed_ || urlSession_)
        return;
    urlSession_ = parts_.socketSession();
    connect();
}

void VoiceSessionCore::setMuted(bool muted) {
    if (closed_ || ending_ || muted == muted_)
        return;
    muted_ = muted;
    if (microphone_)
        microphone_->setEnabled(!muted);
}

void VoiceSessionCore::shutdown() {
    closed_ = true;
    disconnect();
    urlSession_.reset();
}

double VoiceSessionCore::currentLevel() const {
    std::lock_guard guard(levelLock_);
    return level_;
}

rtc::PeerConfiguration VoiceSessionCore::peerConfiguration() const {
    const auto request = request_.service->callRequest();
    if (!request)
        return {};
    const QString host = request.value().url().host();
    const QHostAddress address(host);
    return {host.compare(u"localhost", Qt::CaseInsensitive) == 0 || address.isLoopback()};
}

void VoiceSessionCore::connect() {
    if (closed_ || ending_)
        return;
    const std::int64_t attempt = ++attempt_;
    lastProgress_ = parts_.queue->now();
    // A first attempt gets 18 seconds, a retry 12; a set retryUntil_ marks the retry. The watch is
    // armed before the offer is requested, since a failed offer relies on it to end the attempt.
    awaitTalking(attempt, retryUntil_ ? 12s : 18s);

    const auto observer = std::make_shared<AttemptObserver>(poster(attempt));
    peer_ = parts_.engine->createPeerConnection(peerConfiguration(), observer);
    if (!peer_) {
        finish(CallCloseReason::connectionLost);
        return;
    }
    microphone_ = peer_->addAudioTrack(
        {"microphone", {"voice"}, rtc::AudioProcessing{true, true, true}, request_.microphone.toStdString()});
    if (microphone_ && muted_)
        microphone_->setEnabled(false);
    channel_ = microphone_ ? peer_->createDataChannel("oai-events", observer) : nullptr;
    if (!channel_) {
        // Without a microphone or a channel the engine has made no usable connection.
        finish(CallCloseReason::connectionLost);
        return;
    }
    peer_->createOffer(
        [post = poster(attempt), attempt](Result<rtc::SessionDescription, rtc::RtcError> offer) {
            post([attempt, offer = std::move(offer)](VoiceSessionCore& session) {
                session.offerCreated(attempt, offer);
            });
        });
}

// The timer is not moved when progress arrives; it checks on expiry and waits for what is left.
// With an 18 second bound and progress at second 10, it wakes at 18, finds the limit is now 28 and
// waits 10 more.
void VoiceSessionCore::awaitTalking(std::int64_t attempt, Clock::duration bound) {
    after(lastProgress_ + bound - parts_.queue->now(), attempt, [attempt, bound](VoiceSessionCore& session) {
        if (session.talking_)
            return;
        if (session.parts_.queue->now() >= session.lastProgress_ + bound)
            session.lost();
        else
            session.awaitTalking(attempt, bound);
    });
}

void VoiceSessionCore::offerCreated(std::int64_t attempt,
                                    Result<rtc::SessionDescription, rtc::RtcError> offer) {
    // A failed offer does nothing more: the connect time-out takes over.
    if (!offer || !peer_)
        return;
    // An error here is not examined. open() reads the peer's local description after the 300 ms
    // pause instead of reusing the offer, since WebRTC can add network candidates to it meanwhile.
    peer_->setLocalDescription(
        offer.value(), [post = poster(attempt), attempt](std::optional<rtc::RtcError>) {
            post([attempt](VoiceSessionCore& session) {
                session.after(300ms, attempt, [attempt](VoiceSessionCore& s) { s.open(attempt); });
            });
        });
}

void VoiceSessionCore::open(std::int64_t attempt) {
    if (!peer_ || !urlSession_)
        return;
    const auto local = peer_->localDescription();
    if (!local)
        return;
    const auto request = request_.service->callRequest();
    if (!request) {
        lost();
        return;
    }
    const auto post = poster(attempt);
    // The third handler ends the attempt, except while hanging up, when the wait for the live
    // session's close goes on. The fourth moves lastProgress_, which awaitTalking() measures from.
    service_ = urlSession_->open(
        request.value(), maxMessageSize,
        ServiceSocket::Events{
            [post](std::string text) {
                post([text = std::move(text)](VoiceSessionCore& session) { session.handleService(text); });
            },
            [](std::string) {},
            [post] {
                post([](VoiceSessionCore& session) {
                    if (!session.ending_)
                        session.lost();
                });
            },
            [post] {
                post([](VoiceSessionCore& session) { session.lastProgress_ = session.parts_.queue->now(); });
            }});

    const auto sent = CallPacket::Opening::send(
        request_.library, request_.library.listing(listings_), request_.conversation, local->sdp,
        request_.voice.toStdString(),
        [this](const QByteArray& packed) { service_->sendBinary(bytesOf(packed)); });
    if (!sent) {
        lost();
        return;
    }
    service_->sendText(callOpeningComplete);
}

void VoiceSessionCore::handleService(const std::string& text) {
    const auto message = readServiceMessage(text);
    if (!message)
        return;
    if (const auto* answer = std::get_if<ServiceAnswer>(&*message)) {
        // A non-empty live_ does two jobs: it labels the turns stored from here on, and it lets
        // lost() try again.
        live_ = answer->live;
        if (peer_)
            peer_->setRemoteDescription({rtc::SessionDescription::Type::answer, answer->sdp},
                                        [post = poster(attempt_)](std::optional<rtc::RtcError> error) {
                                            if (error)
                                                post([](VoiceSessionCore& session) { session.lost(); });
                                        });
    } else if (const auto* send = std::get_if<ServiceSend>(&*message)) {
        if (channel_)
            channel_->sendText(send->event);
    } else {
        leaveWhenQuiet(parts_.queue->now());
    }
}

void VoiceSessionCore::handleLive(const std::string& bytes) {
    const auto event = readLiveEvent(bytes);
    if (!event)
        return;
    if (const auto* transcript = std::get_if<LiveTranscript>(&*event)) {
        if (transcript->turn) {
            // The turn is stored before it is relayed, so a turn the library failed to keep is not
            // passed on to the service.
            CallTurn turn = *transcript->turn;
            turn.live = live_;
            if (!request_.library.append(turn, request_.conversation)) {
                // The call cannot be kept: the user hears why, and what was written stays.
                finish(CallCloseReason::notStored);
                return;
            }
        }
        relay(bytes);
    } else if (std::holds_alternative<LiveClosed>(*event)) {
        if (ending_)
            finish(CallCloseReason::completed);
        else
            lost();
    } else {
        relay(bytes);
    }
}

void VoiceSessionCore::relay(const std::string& event) {
    if (service_)
        service_->sendText(relayedEvent(event));
}

void VoiceSessionCore::leaveWhenQuiet(Clock::time_point asked) {
    if (closed_ || ending_)
        return;
    const auto now = parts_.queue->now();
    // Taking the later of the two also avoids subtracting lastVoice_'s initial minimum, which
    // would overflow the clock's type.
    const auto quiet = now - std::max(lastVoice_, asked);
    if (quiet >= 1s || now - asked > 20s) {
        hangUp();
        return;
    }
    after(100ms, attempt_, [asked](VoiceSessionCore& session) { session.leaveWhenQuiet(asked); });
}

void VoiceSessionCore::channelStateChanged(rtc::DataChannelState state) {
    if (!channel_)
        return;
    if (state == rtc::DataChannelState::open) {
        talking_ = true;
        // A later loss then gets its own 25 seconds instead of what this reconnection left over.
        retryUntil_.reset();
        startMeter();
        notify(QString::fromUtf8(voiceStateTalking));
    } else if (state == rtc::DataChannelState::closed) {
        lost();
    }
}

void VoiceSessionCore::peerStateChanged(rtc::PeerConnectionState state) {
    if (!peer_)
        return;
    if (state == rtc::PeerConnectionState::disconnected) {
        // A disconnected peer can recover by itself, so it has 4 seconds to be connected again; a
        // failed one gets no such grace.
        after(4s, attempt_, [](VoiceSessionCore& session) {
            if (!session.peer_ || session.peer_->connectionState() != rtc::PeerConnectionState::connected)
                session.lost();
        });
    } else if (state == rtc::PeerConnectionState::failed) {
        lost();
    }
}

void VoiceSessionCore::receiverAdded(std::shared_ptr<rtc::MediaTrack> track) {
    if (!peer_)
        return;
    remoteAudio_ = track && track->kind() == "audio" ? std::move(track) : nullptr;
}

// Ends the attempt, then decides. Retrying needs an earlier answer from the service and a deadline
// not yet reached. A loss at second 0 sets it to 25: the attempt at 1 without progress fails at
// 13, the one at 14 fails at 26, and the call closes as connectionLost.
void VoiceSessionCore::lost() {
    if (closed_)
        return;
    disconnect();
    if (ending_) {
        finish(CallCloseReason::completed);
        return;
    }
    const auto now = parts_.queue->now();
    std::optional<Clock::time_point> deadline = retryUntil_;
    if (!deadline && !live_.empty())
        deadline = now + 25s;
    if (!deadline || now >= *deadline) {
        finish(CallCloseReason::connectionLost);
        return;
    }
    retryUntil_ = deadline;
    notify(QString::fromUtf8(voiceStateReconnecting));
    after(1s, attempt_, [](VoiceSessionCore& session) { session.connect(); });
}

// Raising the number comes first, so that whatever the teardown sets off is already stale; the
// observers are removed before close() for the same reason. Mute, live_, the retry deadline and
// the listings stay for the next attempt.
void VoiceSessionCore::disconnect() {
    ++attempt_;
    talking_ = false;
    meter_.reset();
    levels_.reset();
    setLevel(0);
    remoteAudio_.reset();
    microphone_.reset();
    if (channel_) {
        channel_->setObserver(nullptr);
        channel_.reset();
    }
    if (peer_) {
        peer_->setObserver(nullptr);
        peer_->close();
        peer_.reset();
    }
    if (service_) {
        service_->cancel();
        service_.reset();
    }
}

// Asks the live session to close and waits up to 3 seconds for LiveClosed; without an open channel
// the call completes at once. ending_ also makes connect() refuse and lost() report completed.
void VoiceSessionCore::hangUp() {
    if (closed_ || ending_)
        return;
    ending_ = true;
    if (talking_ && channel_ && channel_->readyState() == rtc::DataChannelState::open) {
        if (remoteAudio_)
            remoteAudio_->setEnabled(false);
        if (peer_)
            for (const auto& sender : peer_->senders())
                if (sender.track)
                    sender.track->setEnabled(false);
        channel_->sendText(liveSessionClose);
        after(3s, attempt_, [](VoiceSessionCore& session) { session.finish(CallCloseReason::completed); });
        return;
    }
    finish(CallCloseReason::completed);
}

// closed_ is set before the teardown and the handler, so a nested call returns early and onClose
// runs once.
void VoiceSessionCore::finish(CallCloseReason reason) {
    if (closed_)
        return;
    closed_ = true;
    disconnect();
    urlSession_.reset();
    request_.onClose(reason);
}

void VoiceSessionCore::notify(const QString& key) {
    request_.onState(key);
}

// The session owns the timer, so a tick holding the session strongly would form a cycle and keep
// both alive.
void VoiceSessionCore::startMeter() {
    meter_ = parts_.queue->every(50ms, [weak = weak_from_this()] {
        if (const auto session = weak.lock())
            session->sampleLevels();
    });
}

void VoiceSessionCore::sampleLevels() {
    if (!peer_ || closed_)
        return;
    // A report of an earlier attempt would prime the totals with the old peer's figures.
    peer_->statistics([post = poster(attempt_)](rtc::StatisticsReport report) {
        post([samples = energySamples(report)](VoiceSessionCore& session) { session.measure(samples); });
    });
}

// Also feeds leaveWhenQuiet(): a reading with voice in it moves lastVoice_ forward and so restarts
// the second of quiet.
void VoiceSessionCore::measure(const std::vector<EnergySample>& samples) {
    if (!meter_)
        return;
    const auto reading = levels_.measure(samples);
    if (reading.voiceHeard)
        lastVoice_ = parts_.queue->now();
    setLevel(reading.level);
}

// Runs on the queue while currentLevel() may be reading on another thread, hence the lock.
void VoiceSessionCore::setLevel(double level) {
    std::lock_guard guard(levelLock_);
    level_ = level;
}

} // namespace wrenfal
