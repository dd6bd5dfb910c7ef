#include "voice_session_core.h"

#include "library/json_write.h"
#include "service/call_packet.h"
#include "service/json_depth.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QUrl>
#include <nlohmann/json.hpp>

Q_LOGGING_CATEGORY(sessionLog, "org.wrenfal.Wrenfal.voice")

namespace wrenfal {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

constexpr char inputDelta[] = "session.input_transcript.delta";
constexpr char outputDelta[] = "session.output_transcript.delta";
constexpr char sessionClosed[] = "session.closed";
constexpr char sessionClose[] = R"({"type":"session.close"})";

std::string bytesOf(const QByteArray& data) {
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

// A JSON object, or nothing for anything else (including text that is not
// UTF-8). `what` names the text's source in the log.
std::optional<Json> parseObject(const std::string& text, const char* what) {
    // The writer recurses, so the sender must not choose the depth.
    if (!jsonDepthWithin(text)) {
        qCWarning(sessionLog) << what << "dropped: nested deeper than" << maxJsonDepth << "levels";
        return std::nullopt;
    }
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

const std::string* textField(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

std::optional<double> numberField(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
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

std::shared_ptr<VoiceSessionCore> VoiceSessionCore::make(WrenfalAPI api, WrenfalLibrary library,
                                                         std::string conversation, std::string voice,
                                                         Outlets outlets, Parts parts) {
    return std::shared_ptr<VoiceSessionCore>(new VoiceSessionCore(std::move(api), std::move(library),
                                                                  std::move(conversation), std::move(voice),
                                                                  std::move(outlets), std::move(parts)));
}

VoiceSessionCore::VoiceSessionCore(WrenfalAPI api, WrenfalLibrary library, std::string conversation,
                                   std::string voice, Outlets outlets, Parts parts)
    : api_(std::move(api))
    , library_(std::move(library))
    , conversation_(std::move(conversation))
    , voice_(std::move(voice))
    , outlets_(std::move(outlets))
    , parts_(std::move(parts)) {}

void VoiceSessionCore::after(Clock::duration delay, std::int64_t attempt,
                             std::function<void(VoiceSessionCore&)> action) {
    parts_.queue->after(delay, [weak = weak_from_this(), attempt, action = std::move(action)] {
        const auto session = weak.lock();
        if (session && session->attempt_ == attempt && !session->closed_)
            action(*session);
    });
}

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
    const auto request = api_.callRequest();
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
    after(retryUntil_ ? 12s : 18s, attempt, [](VoiceSessionCore& session) {
        if (!session.talking_)
            session.lost();
    });

    const auto observer = std::make_shared<AttemptObserver>(poster(attempt));
    peer_ = parts_.engine->createPeerConnection(peerConfiguration(), observer);
    if (!peer_) {
        finish(CallCloseReason::connectionLost);
        return;
    }
    microphone_ = peer_->addAudioTrack(
        {"microphone", {"voice"}, rtc::AudioProcessing{true, true, true}, parts_.microphone});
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

void VoiceSessionCore::offerCreated(std::int64_t attempt,
                                    Result<rtc::SessionDescription, rtc::RtcError> offer) {
    // A failed offer does nothing more: the connect time-out takes over.
    if (!offer || !peer_)
        return;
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
    const auto request = api_.callRequest();
    if (!request) {
        lost();
        return;
    }
    const auto post = poster(attempt);
    service_ =
        urlSession_->open(request.value(), maxMessageSize,
                          ServiceSocket::Events{[post](std::string text) {
                                                    post([text = std::move(text)](VoiceSessionCore& session) {
                                                        session.handleService(text);
                                                    });
                                                },
                                                [](std::string) {},
                                                [post] {
                                                    post([](VoiceSessionCore& session) {
                                                        if (!session.ending_)
                                                            session.lost();
                                                    });
                                                }});

    const auto sent = CallPacket::Opening::send(
        library_, library_.listing(listings_), conversation_, local->sdp, voice_,
        [this](const QByteArray& packed) { service_->sendBinary(bytesOf(packed)); });
    if (!sent) {
        lost();
        return;
    }
    service_->sendText(callOpeningComplete);
}

void VoiceSessionCore::handleService(const std::string& text) {
    const auto message = parseObject(text, "service message");
    if (!message)
        return;
    const std::string* type = textField(*message, "type");
    if (!type)
        return;
    if (*type == "answer") {
        const std::string* sdp = textField(*message, "sdp");
        if (!sdp)
            return;
        const std::string* live = textField(*message, "live");
        live_ = live ? *live : std::string();
        if (peer_)
            peer_->setRemoteDescription({rtc::SessionDescription::Type::answer, *sdp},
                                        [post = poster(attempt_)](std::optional<rtc::RtcError> error) {
                                            if (error)
                                                post([](VoiceSessionCore& session) { session.lost(); });
                                        });
    } else if (*type == "send") {
        const auto event = message->find("event");
        if (event == message->end() || !(event->is_object() || event->is_array()))
            return;
        if (channel_)
            channel_->sendText(json::compact(*event, json::Slashes::escaped));
    } else if (*type == "hangup") {
        leaveWhenQuiet(parts_.queue->now());
    }
}

void VoiceSessionCore::handleLive(const std::string& bytes) {
    const auto event = parseObject(bytes, "data channel event");
    if (!event)
        return;
    const std::string* type = textField(*event, "type");
    if (!type)
        return;
    if (*type == inputDelta || *type == outputDelta) {
        const std::string* delta = textField(*event, "delta");
        const auto start = numberField(*event, "start_ms");
        const auto end = numberField(*event, "end_ms");
        if (delta && start && end) {
            const CallTurn turn{live_, *type == inputDelta ? "user" : "assistant", *delta, *start, *end};
            if (!library_.append(turn, conversation_)) {
                // The call cannot be kept: the user hears why, and what was written stays.
                finish(CallCloseReason::notStored);
                return;
            }
        }
        relay(bytes);
    } else if (*type == sessionClosed) {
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
        service_->sendText(R"({"type":"event","event":)" + event + "}");
}

void VoiceSessionCore::leaveWhenQuiet(Clock::time_point asked) {
    if (closed_ || ending_)
        return;
    const auto now = parts_.queue->now();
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
        retryUntil_.reset();
        startMeter();
        notify(voiceStateTalking);
    } else if (state == rtc::DataChannelState::closed) {
        lost();
    }
}

void VoiceSessionCore::peerStateChanged(rtc::PeerConnectionState state) {
    if (!peer_)
        return;
    if (state == rtc::PeerConnectionState::disconnected) {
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
    notify(voiceStateReconnecting);
    after(1s, attempt_, [](VoiceSessionCore& session) { session.connect(); });
}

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
        channel_->sendText(sessionClose);
        after(3s, attempt_, [](VoiceSessionCore& session) { session.finish(CallCloseReason::completed); });
        return;
    }
    finish(CallCloseReason::completed);
}

void VoiceSessionCore::finish(CallCloseReason reason) {
    if (closed_)
        return;
    closed_ = true;
    disconnect();
    urlSession_.reset();
    outlets_.close(reason);
}

void VoiceSessionCore::notify(const std::string& key) {
    outlets_.state(key);
}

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

void VoiceSessionCore::measure(const std::vector<EnergySample>& samples) {
    if (!meter_)
        return;
    const auto reading = levels_.measure(samples);
    if (reading.voiceHeard)
        lastVoice_ = parts_.queue->now();
    setLevel(reading.level);
}

void VoiceSessionCore::setLevel(double level) {
    std::lock_guard guard(levelLock_);
    level_ = level;
}

} // namespace wrenfal
