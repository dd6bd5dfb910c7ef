/*
 * Runs each call as one GStreamer pipeline around webrtcbin: the microphone is encoded to Opus and
 * fed into it, and the first remote stream it delivers is decoded into a playback branch built
 * beforehand. GstPeerConnection is the caller's side; PeerState is what GStreamer's callbacks
 * share with it. Those callbacks run on GStreamer's threads and hand state changes and tuning to
 * the relay, a SerialWorker. build() has to succeed before the other calls, createOffer() starts
 * the pipeline, and close() takes it down and breaks the reference cycle between the pipeline and
 * PeerState.
 */
#define GST_USE_UNSTABLE_API
#include "gst_media_engine.h"

#include "audio_energy.h"
#include "dtls_certificate.h"
#include "gst_util.h"
#include "opus_sdp.h"
#include "playout_delay.h"
#include "sdp_candidates.h"
#include "serial_worker.h"
#include "silence_gate.h"
#include "stun_watch.h"
#include "uplink_rate.h"
#include "voice/rtc/voice_log.h"

#include <atomic>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <mutex>
#include <nice/agent.h>

// GLib's type macros are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace wrenfal::rtc {
namespace {

// Has to agree with the rate in rawAudioCaps: the meters turn sample counts into seconds with it,
// and addConcealment() turns seconds back into samples.
constexpr int sampleRate = 48000;
// The only limit of the queue behind the microphone; addAudioTrack() switches its limits by
// buffers and by bytes off.
constexpr guint64 microphoneBacklog = 200 * GST_MSECOND;
// A path that has carried nothing for this long counts as disconnected. What
// counts is everything the remote side sends: media, RTCP, DTLS and SCTP, and
// ICE connectivity checks and their answers (a listening remote may send no
// audio for minutes, but it answers checks every few seconds).
constexpr gint64 receiveTimeoutUs = 2500 * 1000;
// Sets how exactly silence is noticed: with a limit of 2.5 s and a check every 250 ms, it is
// reported some 2.5 to 2.75 s after the last packet. Four checks make one adaptation, so tuning
// runs about once a second.
constexpr GstClockTime receiveCheckInterval = 250 * GST_MSECOND;
// The jitter buffer and the encoder are tuned this often from what was measured.
constexpr int ticksPerAdaptation = 4;
// Remote audio plays the playout delay (PlayoutDelay: 10 ms on a clean link,
// more under jitter) after it arrives, besides the sink's 20 ms processing
// deadline and the speaker's buffer (at 30 ms the sound server keeps only
// 5 ms of it and underruns under load).
constexpr gint64 speakerBufferUs = 40 * 1000;
// A quarter of the speaker's buffer, so the buffer holds four periods.
constexpr gint64 speakerPeriodUs = 10 * 1000;
// The uplink (UplinkRate) starts in 20 ms packets: half the packets of
// 10 ms ones, so some 20 kbit/s less of headers on a small uplink, and room
// for Opus's in-band redundancy, for 10 ms more on the way.
constexpr gint opusVoice = 2048; // GstOpusEncAudioType "voice"
// countEnergy() reads buffers of this format as mono 16-bit samples without looking at their caps,
// so a change of format or channels here has to be made there too.
constexpr const char* rawAudioCaps = "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";
// useinbandfec: we decode the remote side's in-band redundancy, so it may send it.
constexpr const char* opusRtpCaps = "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate="
                                    "48000,encoding-params=(string)2,useinbandfec=(string)1";

using SharedMeter = std::shared_ptr<AudioEnergyMeter>;

// Counts the W3C energy of every buffer passing a pad of `rawAudioCaps`.
GstPadProbeReturn countEnergy(GstPad*, GstPadProbeInfo* info, gpointer data) {
    AudioEnergyMeter* meter = static_cast<SharedMeter*>(data)->get();
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    // A buffer that cannot be mapped is missing from the totals but still plays: the probe only
    // observes.
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
        // The map counts bytes, the meter samples: 20 ms of sound is 1920 bytes, a span of 960
        // samples.
        meter->add(std::span(samples, map.size / sizeof(std::int16_t)), 1, sampleRate);
        gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_OK;
}

// The probe shares the meter, so it stays valid for as long as the pad lives.
void watchEnergy(GstElement* element, const char* padName, SharedMeter meter) {
    GstPad* pad = gst_element_get_static_pad(element, padName);
    // The probe gets a shared_ptr of its own on the heap, deleted by the callback when the probe
    // goes.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countEnergy, new SharedMeter(std::move(meter)),
                      [](gpointer data) { delete static_cast<SharedMeter*>(data); });
    gst_object_unref(pad);
}

// The encoder's packets under discontinuous transmission, once the remote asks for it.
struct SilenceFilter {
    // Written on the relay thread when the answer comes and read for each packet on the streaming
    // thread, hence atomic.
    std::atomic<bool> on = false;
    SilenceGate gate; // the streaming thread's
};

// While `on` is false the gate is not consulted, so its state begins with the first packet after
// the switch. The probe sits in front of the payloader: a dropped packet never gets an RTP
// sequence number, so the remote side sees a jump in the timestamps and not a lost packet.
GstPadProbeReturn filterSilence(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& filter = **static_cast<std::shared_ptr<SilenceFilter>*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    return !buffer || !filter.on || filter.gate.pass(gst_buffer_get_size(buffer)) ? GST_PAD_PROBE_OK
                                                                                  : GST_PAD_PROBE_DROP;
}

// A track whose sound passes a `volume` element: disabled means muted.
class GstAudioTrack final : public MediaTrack {
public:
    GstAudioTrack(std::string trackId, GstElement* volume)
        : trackId_(std::move(trackId))
        , volume_(ref(volume)) {}

    std::string kind() const override { return "audio"; }
    std::string trackId() const override { return trackId_; }
    bool isEnabled() const override { return enabled_; }
    // A muted `volume` passes silence on instead of stopping the stream, so the elements after it
    // keep running. The microphone's energy is counted after its volume element and the remote's
    // before it: muting the microphone shows in the statistics, muting the playback does not.
    void setEnabled(bool enabled) override {
        enabled_ = enabled;
        g_object_set(volume_.get(), "mute", enabled ? FALSE : TRUE, nullptr);
    }

private:
    std::string trackId_;
    GstRef<GstElement> volume_;
    std::atomic<bool> enabled_ = true;
};

// What the signal handlers of a data channel see. Each handler holds a shared_ptr to it and none
// holds the GstDataChannel, so a callback that runs while the channel object is being destroyed
// still finds valid state.
struct ChannelState {
    std::mutex lock;
    std::shared_ptr<DataChannelObserver> observer;

    // Returns a copy so that the observer is called with the lock released: it stays alive for the
    // call, and it may call setObserver() from inside its callback without a deadlock.
    std::shared_ptr<DataChannelObserver> current() {
        std::lock_guard guard(lock);
        return observer;
    }
};

DataChannelState channelState(GstWebRTCDataChannelState state) {
    switch (state) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN:
        return DataChannelState::open;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING:
        return DataChannelState::closing;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED:
        return DataChannelState::closed;
    // CONNECTING, and whatever value the cases above do not name.
    default:
        return DataChannelState::connecting;
    }
}

class GstDataChannel final : public DataChannel {
public:
    GstDataChannel(GstWebRTCDataChannel* channel, std::shared_ptr<DataChannelObserver> observer)
        : channel_(channel)
        , state_(std::make_shared<ChannelState>()) {
        // Set before the signals are connected, so the first event already finds an observer.
        state_->observer = std::move(observer);
        connect("on-open", G_CALLBACK(onOpen));
        connect("on-close", G_CALLBACK(onClose));
        connect("on-error", G_CALLBACK(onError));
        connect("on-message-string", G_CALLBACK(onString));
        connect("on-message-data", G_CALLBACK(onData));
    }

    // webrtcbin may keep the channel longer than this object lives; without the disconnect its
    // events would go on reaching the observer. Disconnecting also frees the shared_ptr that each
    // handler holds.
    ~GstDataChannel() override {
        for (gulong id : handlers_)
            g_signal_handler_disconnect(channel_.get(), id);
    }

    std::string label() const override {
        // g_object_get hands over a newly allocated string, to be freed once it is copied.
        gchar* label = nullptr;
        g_object_get(channel_.get(), "label", &label, nullptr);
        std::string text = label ? label : "";
        g_free(label);
        return text;
    }

    DataChannelState readyState() const override {
        GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        g_object_get(channel_.get(), "ready-state", &state, nullptr);
        return channelState(state);
    }

    // True means that the channel took the message, not that it arrived. A channel that is still
    // connecting, closing or closed refuses at once, and nothing is kept for later.
    bool sendText(const std::string& text) override {
        if (readyState() != DataChannelState::open)
            return false;
        GError* error = nullptr;
        if (!gst_webrtc_data_channel_send_string_full(channel_.get(), text.c_str(), &error)) {
            qCWarning(voiceLog) << "data channel send failed:" << (error ? error->message : "unknown");
            g_clear_error(&error);
            return false;
        }
        return true;
    }

    // Null silences the channel, since the handlers skip a missing observer. A callback that took
    // its copy just before may still reach the old observer after this returns.
    void setObserver(std::shared_ptr<DataChannelObserver> observer) override {
        std::lock_guard guard(state_->lock);
        state_->observer = std::move(observer);
    }

private:
    using Shared = std::shared_ptr<ChannelState>;

    // Every signal gets a separate heap-allocated shared_ptr, which GLib deletes together with the
    // closure.
    void connect(const char* signal, GCallback handler) {
        handlers_.push_back(g_signal_connect_data(
            channel_.get(), signal, handler, new Shared(state_),
            [](gpointer data, GClosure*) { delete static_cast<Shared*>(data); }, GConnectFlags{}));
    }

    static ChannelState& of(gpointer data) { return **static_cast<Shared*>(data); }
    static void tell(gpointer data, DataChannelState state) {
        if (auto observer = of(data).current())
            observer->dataChannelStateChanged(state);
    }
    static void onOpen(GstWebRTCDataChannel*, gpointer data) { tell(data, DataChannelState::open); }
    static void onClose(GstWebRTCDataChannel*, gpointer data) { tell(data, DataChannelState::closed); }
    // An error reaches the observer as closed, without an event of its own; should "on-close"
    // follow, the observer hears closed a second time.
    static void onError(GstWebRTCDataChannel*, GError* error, gpointer data) {
        qCWarning(voiceLog) << "data channel error:" << (error ? error->message : "unknown");
        tell(data, DataChannelState::closed);
    }
    static void onString(GstWebRTCDataChannel*, const gchar* text, gpointer data) {
        // The last argument tells the two kinds apart: false for text, true for the binary
        // messages of onData().
        if (auto observer = of(data).current())
            observer->dataChannelMessage(text ? std::string(text) : std::string(), false);
    }
    static void onData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
        gsize size = 0;
        // An empty GBytes may give a null pointer. It is still a message, so it is delivered as an
        // empty string.
        const auto* raw = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
        if (auto observer = of(data).current())
            observer->dataChannelMessage(raw ? std::string(raw, size) : std::string(), true);
    }

    GstRef<GstWebRTCDataChannel> channel_;
    Shared state_;
    std::vector<gulong> handlers_;
};

PeerConnectionState peerState(GstWebRTCPeerConnectionState state) {
    switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW:
        return PeerConnectionState::fresh;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
        return PeerConnectionState::connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
        return PeerConnectionState::connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
        return PeerConnectionState::disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
        return PeerConnectionState::failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
        return PeerConnectionState::closed;
    }
    // Reached only by a value outside the cases above, which counts as failed.
    return PeerConnectionState::failed;
}

// The names follow W3C's statistics types. An entry of a type missing here is still reported, as
// "unknown".
const char* statsTypeName(GstWebRTCStatsType type) {
    switch (type) {
    case GST_WEBRTC_STATS_CODEC:
        return "codec";
    case GST_WEBRTC_STATS_INBOUND_RTP:
        return "inbound-rtp";
    case GST_WEBRTC_STATS_OUTBOUND_RTP:
        return "outbound-rtp";
    case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP:
        return "remote-inbound-rtp";
    case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP:
        return "remote-outbound-rtp";
    case GST_WEBRTC_STATS_CSRC:
        return "csrc";
    case GST_WEBRTC_STATS_PEER_CONNECTION:
        return "peer-connection";
    case GST_WEBRTC_STATS_DATA_CHANNEL:
        return "data-channel";
    case GST_WEBRTC_STATS_STREAM:
        return "stream";
    case GST_WEBRTC_STATS_TRANSPORT:
        return "transport";
    case GST_WEBRTC_STATS_CANDIDATE_PAIR:
        return "candidate-pair";
    case GST_WEBRTC_STATS_LOCAL_CANDIDATE:
        return "local-candidate";
    case GST_WEBRTC_STATS_REMOTE_CANDIDATE:
        return "remote-candidate";
    case GST_WEBRTC_STATS_CERTIFICATE:
        return "certificate";
    }
    return "unknown";
}

// Folds all the number types into double, which is exact for integers up to 2^53. A type with no
// counterpart, such as a nested structure, gives nullopt, and statisticsReport() then leaves that
// field out.
std::optional<StatisticsValue> statisticsValue(const GValue* value) {
    switch (G_VALUE_TYPE(value)) {
    case G_TYPE_DOUBLE:
        return g_value_get_double(value);
    case G_TYPE_FLOAT:
        return static_cast<double>(g_value_get_float(value));
    case G_TYPE_INT:
        return static_cast<double>(g_value_get_int(value));
    case G_TYPE_UINT:
        return static_cast<double>(g_value_get_uint(value));
    case G_TYPE_INT64:
        return static_cast<double>(g_value_get_int64(value));
    case G_TYPE_UINT64:
        return static_cast<double>(g_value_get_uint64(value));
    case G_TYPE_BOOLEAN:
        return g_value_get_boolean(value) != FALSE;
    case G_TYPE_STRING: {
        const gchar* text = g_value_get_string(value);
        return std::string(text ? text : "");
    }
    default:
        return std::nullopt;
    }
}

// The reply holds one field for each statistics object: the field's name is the object's id and
// its value a nested structure. A field that is no structure, or a structure without a "type", is
// passed over, so one odd field does not spoil the report.
StatisticsReport statisticsReport(const GstStructure* reply) {
    StatisticsReport report;
    const int fields = gst_structure_n_fields(reply);
    for (int i = 0; i < fields; ++i) {
        const gchar* id = gst_structure_nth_field_name(reply, i);
        const GValue* value = gst_structure_get_value(reply, id);
        if (!GST_VALUE_HOLDS_STRUCTURE(value))
            continue;
        const GstStructure* stats = gst_value_get_structure(value);
        GstWebRTCStatsType type{};
        if (!gst_structure_get(stats, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr))
            continue;
        StatisticsEntry entry{statsTypeName(type), {}};
        const int values = gst_structure_n_fields(stats);
        for (int j = 0; j < values; ++j) {
            const gchar* name = gst_structure_nth_field_name(stats, j);
            // Already used above as the type name of the entry.
            if (g_str_equal(name, "type"))
                continue;
            if (auto converted = statisticsValue(gst_structure_get_value(stats, name)))
                entry.values.emplace(name, std::move(*converted));
        }
        report.emplace(id, std::move(entry));
    }
    return report;
}

// By W3C's definition the two totals give a sound level when two reports are compared: the square
// root of the energy gained over the seconds gained. If the energy grows by 0.01 while the
// duration grows by 1 s, the level in between was 0.1 of full scale.
StatisticsEntry energyEntry(const char* type, const AudioEnergyTotals& totals, const std::string& trackId) {
    StatisticsEntry entry{type, {}};
    entry.values.emplace("kind", std::string("audio"));
    entry.values.emplace("trackIdentifier", trackId);
    entry.values.emplace("totalAudioEnergy", totals.totalAudioEnergy);
    entry.values.emplace("totalSamplesDuration", totals.totalSamplesDuration);
    return entry;
}

// Empty stands for "no error", also for a null reply or one without the field. describe() takes
// that as success, while createOffer(), which already knows that it failed, puts its own words in.
std::string errorText(const GstStructure* reply) {
    GError* error = nullptr;
    if (reply && gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr) && error) {
        std::string text = error->message;
        g_error_free(error);
        return text;
    }
    return {};
}

// What the signal handlers of one peer connection see. It outlives the
// handlers; the handlers hold it, and close() disconnects them.
struct PeerState : std::enable_shared_from_this<PeerState> {
    // Guards `observer`, `candidates`, `remoteLinked`, `jitterBuffer` and `dtlsDecoder`. It is
    // held just long enough to copy or set them: no observer is called and no element property is
    // read or written under it.
    std::mutex lock;
    std::shared_ptr<PeerConnectionObserver> observer;
    // Weak, so that a PeerState kept alive by a late callback does not keep the relay as well.
    // Once the relay is gone, relayed() drops the work.
    std::weak_ptr<SerialWorker> relay;
    // This reference and the SharedPeer held by the bus and signal handlers form a cycle:
    // pipeline, handler, PeerState, pipeline. Nothing is freed until close() removes the handlers.
    GstRef<GstElement> pipeline;
    GstRef<GstElement> webrtc;
    GstRef<GstElement> playback; // head of the playback branch, waiting for the remote pad
    bool remoteLinked = false;
    GstRef<GstElement> remoteVolume;
    // Final: nothing clears it, and state() then answers failed whatever webrtcbin says.
    std::atomic<bool> failed = false;
    const SharedMeter microphone = std::make_shared<AudioEnergyMeter>();
    const SharedMeter remote = std::make_shared<AudioEnergyMeter>();
    // Held while elements are added from a streaming thread; once `closing`
    // is set nothing more is added, and the pipeline may go to NULL.
    std::mutex building;
    bool closing = false;
    // Gathered so far, in order of arrival. The observer is not told of single candidates;
    // localDescription() writes them into its SDP.
    std::vector<IceCandidate> candidates;
    // Monotonic time of the last packet from the remote side, 0 before the first.
    std::atomic<gint64> lastReceived = 0;
    // True from the timeout until the next packet. Both sides change it with exchange(), so each
    // change is told once although the timer and the receiving threads run side by side.
    std::atomic<bool> silent = false;
    // Made by play(); close() unschedules it and gives it back.
    GstClockID receiveCheck = nullptr;
    std::atomic<int> ticks = 0;
    // Tuned from measurements, on the relay thread only.
    GstRef<GstElement> encoder;
    const std::shared_ptr<SilenceFilter> silence = std::make_shared<SilenceFilter>();
    GstRef<GstElement> decoder;      // set under `building`
    GstRef<GstElement> jitterBuffer; // under `lock`: made by webrtcbin when the remote stream starts
    UplinkRate uplink;
    PlayoutDelay playout;
    std::atomic<int> playoutMs = PlayoutDelay::floorMs; // its latest figure, for the statistics
    std::optional<ReceiverReport> lastReport;
    std::string certificate;        // PEM for the DTLS handshake; GStreamer's own when empty
    GstRef<GstElement> dtlsDecoder; // under `lock`: made by webrtcbin with its transport

    // The offer with the fingerprint of the certificate the handshake will
    // show: webrtcbin writes it before the certificate is set.
    std::string withOwnFingerprint(const std::string& sdp) {
        GstRef<GstElement> dtls;
        {
            std::lock_guard guard(lock);
            dtls = ref(dtlsDecoder.get());
        }
        // No transport has been made yet, so there is no certificate to match and the text stays
        // as it is.
        if (!dtls)
            return sdp;
        // Asks the decoder for its certificate instead of using `certificate`, so the fingerprint
        // is also right when that is empty and the element shows its own.
        gchar* pem = nullptr;
        g_object_get(dtls.get(), "pem", &pem, nullptr);
        const std::string fingerprint = pem ? fingerprintOf(pem) : std::string();
        g_free(pem);
        return fingerprint.empty() ? sdp : withFingerprint(sdp, fingerprint);
    }

    // Something arrived from the remote side: the path is alive.
    void heard(const std::shared_ptr<PeerState>& self) {
        // The time is stored before `silent` is cleared: a check that falls in between then sees
        // the fresh time and does not set the flag again. This runs for each packet, so work is
        // posted only when silence ends.
        lastReceived = g_get_monotonic_time();
        if (silent.exchange(false))
            tellState(self);
    }

    std::shared_ptr<PeerConnectionObserver> current() {
        std::lock_guard guard(lock);
        return observer;
    }

    // Hands `work` to the relay thread, away from GStreamer's.
    void relayed(std::function<void(PeerState&)> work, std::shared_ptr<PeerState> self) {
        // The posted closure owns the PeerState, which is therefore alive when the work runs, even
        // if the connection was closed in the meantime.
        if (auto worker = relay.lock())
            worker->post([self = std::move(self), work = std::move(work)] { work(*self); });
    }

    // webrtcbin's state, except that a connected path that has gone silent is disconnected.
    PeerConnectionState state() {
        if (failed)
            return PeerConnectionState::failed;
        GstWebRTCPeerConnectionState value = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
        g_object_get(webrtc.get(), "connection-state", &value, nullptr);
        const PeerConnectionState converted = peerState(value);
        // Silence overrides only connected. While the call is still connecting, or after webrtcbin
        // has noticed a failure itself, its own state stands.
        return converted == PeerConnectionState::connected && silent ? PeerConnectionState::disconnected
                                                                     : converted;
    }

    // The state is read when the job runs on the relay, not when it is posted. After several quick
    // changes the observer may therefore hear the latest state more than once and miss one in
    // between.
    void tellState(std::shared_ptr<PeerState> self) {
        relayed(
            [](PeerState& peer) {
                if (auto listener = peer.current())
                    listener->peerConnectionStateChanged(peer.state());
            },
            std::move(self));
    }

    // Every failure is logged but only the first is told, as the errors that follow mostly come
    // from the same cause. The flag is set before the job is posted, so state() agrees with what
    // the observer hears.
    void fail(const std::string& why, std::shared_ptr<PeerState> self) {
        qCWarning(voiceLog) << "call pipeline failed:" << why.c_str();
        if (failed.exchange(true))
            return;
        relayed(
            [](PeerState& state) {
                if (auto listener = state.current())
                    listener->peerConnectionStateChanged(PeerConnectionState::failed);
            },
            std::move(self));
    }
};

using SharedPeer = std::shared_ptr<PeerState>;
// Only for callback data that was made as a SharedPeer. The probes, the timer and the uplink's
// promise carry a WeakPeer, and reading theirs this way would be undefined.
SharedPeer& peerOf(gpointer data) {
    return *static_cast<SharedPeer*>(data);
}
void dropPeer(gpointer data, GClosure*) {
    delete static_cast<SharedPeer*>(data);
}

// A sync handler runs on the thread that posts the message, often a streaming one, so it does no
// more than log and hand work to the relay. It also makes a GLib main loop unnecessary: no message
// is left on the bus for one to fetch.
GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        // Gives, for example, "speaker: Could not open device (details)": the element that posted
        // the error, the message and, if there is one, the debug text.
        std::string why = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " +
                          (error ? error->message : "unknown") +
                          (debug ? std::string(" (") + debug + ")" : "");
        g_clear_error(&error);
        g_free(debug);
        SharedPeer& peer = peerOf(data);
        peer->fail(why, peer);
        break;
    }
    case GST_MESSAGE_WARNING: {
        GError* error = nullptr;
        gst_message_parse_warning(message, &error, nullptr);
        qCDebug(voiceLog) << "pipeline warning:" << (error ? error->message : "unknown");
        g_clear_error(&error);
        break;
    }
    case GST_MESSAGE_LATENCY: {
        // The remote audio is linked while playing, after the pipeline last
        // measured its latency; without a new figure the speaker is fed just
        // in time. Not on the streaming thread that posted this.
        SharedPeer& peer = peerOf(data);
        peer->relayed([](PeerState& state) { gst_bin_recalculate_latency(GST_BIN(state.pipeline.get())); },
                      peer);
        break;
    }
    default:
        break;
    }
    // Dropping a message is taking it over: each one holds its source element.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// The notification carries no value; the new state is read on the relay.
void onConnectionState(GObject*, GParamSpec*, gpointer data) {
    SharedPeer& peer = peerOf(data);
    peer->tellState(peer);
}

using WeakPeer = std::weak_ptr<PeerState>;
// Weak pointers go to callbacks that close() does not disconnect one by one, such as the pad probe
// inside webrtcbin. A strong one there would let the pipeline keep PeerState alive, and PeerState
// the pipeline.
void dropWeakPeer(gpointer data) {
    delete static_cast<WeakPeer*>(data);
}

// Every packet that reaches the ICE transport's source (media, RTCP, DTLS).
GstPadProbeReturn countReceived(GstPad*, GstPadProbeInfo*, gpointer data) {
    if (const auto peer = static_cast<WeakPeer*>(data)->lock())
        peer->heard(peer);
    return GST_PAD_PROBE_OK;
}

// webrtcbin makes its ICE transport's source and the remote stream's jitter
// buffer when it needs them.
void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
    // The signal comes for elements at any depth inside webrtcbin, on the thread that adds them
    // and before they are put to use. That makes this the place to set properties that have to be
    // there from the start.
    GstElementFactory* factory = gst_element_get_factory(element);
    // The transport's decoder holds the certificate of the handshake.
    if (factory && g_str_equal(GST_OBJECT_NAME(factory), "dtlssrtpdec")) {
        PeerState& peer = *peerOf(data);
        // When no certificate could be made the property is left alone, and the decoder keeps the
        // one it has.
        if (!peer.certificate.empty())
            g_object_set(element, "pem", peer.certificate.c_str(), nullptr);
        // The thread that builds the offer reads it in withOwnFingerprint().
        std::lock_guard guard(peer.lock);
        peer.dtlsDecoder = ref(element);
        return;
    }
    if (factory && g_str_equal(GST_OBJECT_NAME(factory), "rtpjitterbuffer")) {
        PeerState& peer = *peerOf(data);
        g_object_set(element, "latency", static_cast<guint>(PlayoutDelay::floorMs), nullptr);
        std::lock_guard guard(peer.lock);
        peer.jitterBuffer = ref(element);
        return;
    }
    if (!factory || !g_str_equal(GST_OBJECT_NAME(factory), "nicesrc"))
        return;
    GstPad* pad = gst_element_get_static_pad(element, "src");
    if (!pad)
        return;
    // Packets may come singly or in lists, and a probe for one kind is not called for the other.
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      countReceived, new WeakPeer(peerOf(data)), dropWeakPeer);
    gst_object_unref(pad);
}

// Tells a missing field, or one of another type, from a real zero.
std::optional<double> doubleField(const GstStructure* structure, const char* name) {
    double value = 0;
    if (!gst_structure_get_double(structure, name, &value))
        return std::nullopt;
    return value;
}

// The remote side's interarrival jitter of our packets, in seconds. Where
// webrtcbin does not convert it, it is read from the report block in its
// RTP source statistics, in clock-rate units.
std::optional<double> jitterOf(const GstStructure* stats) {
    if (const auto jitter = doubleField(stats, "jitter"))
        return jitter;
    const GValue* value = gst_structure_get_value(stats, "gst-rtpsource-stats");
    if (!value || !GST_VALUE_HOLDS_STRUCTURE(value))
        return std::nullopt;
    const GstStructure* source = gst_value_get_structure(value);
    guint jitter = 0;
    gint clockRate = 0;
    // A clock rate that is still unknown would mean a division by zero, so the jitter counts as
    // not measured.
    if (!gst_structure_get_uint(source, "rb-jitter", &jitter) ||
        !gst_structure_get_int(source, "clock-rate", &clockRate) || clockRate <= 0)
        return std::nullopt;
    // A jitter of 480 units at a clock rate of 48000 is 0.01 s.
    return static_cast<double>(jitter) / clockRate;
}

// The latest receiver report of the remote side about our stream, from webrtcbin's statistics.
std::optional<ReceiverReport> receiverReport(const GstStructure* reply) {
    // A null reply has no fields, so the loop is skipped and the result is nullopt.
    const int fields = reply ? gst_structure_n_fields(reply) : 0;
    for (int i = 0; i < fields; ++i) {
        const GValue* value = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
        if (!GST_VALUE_HOLDS_STRUCTURE(value))
            continue;
        const GstStructure* stats = gst_value_get_structure(value);
        GstWebRTCStatsType type{};
        if (!gst_structure_get(stats, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr) ||
            type != GST_WEBRTC_STATS_REMOTE_INBOUND_RTP)
            continue;
        // An entry without a loss figure says nothing to UplinkRate, so the search goes on to the
        // next one.
        const auto lost = doubleField(stats, "fraction-lost");
        if (!lost)
            continue;
        const auto rtt = doubleField(stats, "round-trip-time");
        // A round trip of zero is taken as not measured yet, since a real path takes some time.
        return ReceiverReport{*lost, rtt && *rtt > 0 ? rtt : std::nullopt, jitterOf(stats)};
    }
    return std::nullopt;
}

void applyUplink(PeerState& peer, const UplinkSetting& setting) {
    // Before addAudioTrack() there is nothing to tune; the encoder takes the setting of that
    // moment when it is made.
    if (!peer.encoder)
        return;
    g_object_set(peer.encoder.get(), "bitrate", setting.bitrate, "packet-loss-percentage",
                 setting.expectedLossPercent, nullptr);
    // The encoder itself is asked for its present frame size, so an unchanged one is not written
    // again.
    gint frameMs = 0;
    g_object_get(peer.encoder.get(), "frame-size", &frameMs, nullptr);
    if (frameMs != setting.frameMs)
        g_object_set(peer.encoder.get(), "frame-size", setting.frameMs, nullptr);
}

// Sets the playout delay from the jitter buffer's own figures; on the relay thread.
void adaptPlayout(PeerState& peer) {
    // Takes a reference under the lock and lets go of the lock before asking the element anything.
    // The buffer then stays alive even if webrtcbin drops it meanwhile, and no streaming thread
    // waits for the lock while its statistics are collected.
    GstRef<GstElement> buffer;
    {
        std::lock_guard guard(peer.lock);
        buffer = ref(peer.jitterBuffer.get());
    }
    // No remote stream has started yet.
    if (!buffer)
        return;
    GstStructure* stats = nullptr;
    g_object_get(buffer.get(), "stats", &stats, nullptr);
    if (!stats)
        return;
    guint64 late = 0;
    guint64 jitter = 0;
    gst_structure_get_uint64(stats, "num-late", &late);
    gst_structure_get_uint64(stats, "avg-jitter", &jitter);
    gst_structure_free(stats);
    const int before = peer.playout.delayMs();
    // The average jitter comes in nanoseconds and goes on in milliseconds: 12500000 becomes 12.5.
    // A figure missing from the statistics stays 0.
    const int now = peer.playout.read({late, static_cast<double>(jitter) / GST_MSECOND});
    if (now != before) {
        qCDebug(voiceLog) << "playout delay" << before << "->" << now << "ms (jitter"
                          << static_cast<double>(jitter) / GST_MSECOND << "ms," << late << "late)";
        // The jitter buffer answers a new latency with a LATENCY message, on which onBusMessage()
        // has the whole pipeline's latency worked out again; that moves the speaker to the new
        // delay.
        g_object_set(buffer.get(), "latency", static_cast<guint>(now), nullptr);
        peer.playoutMs = now;
    }
}

// Sets the uplink's bitrate and redundancy from the remote side's reports.
void adaptUplink(const std::shared_ptr<PeerState>& peer) {
    // Only asks: the reply comes later on a thread of webrtcbin's, which reduces it to a
    // ReceiverReport and posts that to the relay, where UplinkRate is used. The promise holds the
    // peer weakly, so a request still under way does not keep a closed call.
    GstPromise* pending = gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer data) {
            const auto self = static_cast<WeakPeer*>(data)->lock();
            if (!self || gst_promise_wait(p) != GST_PROMISE_RESULT_REPLIED)
                return;
            auto report = receiverReport(gst_promise_get_reply(p));
            self->relayed(
                [report](PeerState& state) {
                    // The same report is read until the next one comes.
                    const bool fresh = report != state.lastReport;
                    state.lastReport = report;
                    const UplinkSetting before = state.uplink.setting();
                    // An old report is passed on as nullopt, "nothing new". Otherwise one report
                    // of 5 percent loss, read in three rounds, would count as three bad reports in
                    // a row.
                    const UplinkSetting after = state.uplink.report(fresh ? report : std::nullopt);
                    if (after != before) {
                        if (report)
                            qCDebug(voiceLog) << "uplink" << before.bitrate << "->" << after.bitrate
                                              << "bit/s (lost" << report->fractionLost << "round trip"
                                              << report->roundTripSeconds.value_or(-1) << "s jitter"
                                              << report->jitterSeconds.value_or(-1) << "s)";
                        applyUplink(state, after);
                    }
                },
                self);
        },
        new WeakPeer(peer), dropWeakPeer);
    // The null pad asks for the statistics of the whole connection.
    g_signal_emit_by_name(peer->webrtc.get(), "get-stats", nullptr, pending);
    gst_promise_unref(pending);
}

// Runs on the system clock's own thread every receiveCheckInterval, so it must not block: it
// compares times and posts the rest.
gboolean checkReceiving(GstClock*, GstClockTime, GstClockID, gpointer data) {
    const auto peer = static_cast<WeakPeer*>(data)->lock();
    if (!peer)
        return TRUE;
    const gint64 last = peer->lastReceived;
    // Zero means that nothing has come yet, which is connecting and not silence. The flag is
    // touched only once the limit is passed: with the last packet at 10.0 s, a check at 12.4 s
    // leaves it alone and one at 12.65 s sets it and tells the observer.
    if (last != 0 && g_get_monotonic_time() - last > receiveTimeoutUs && !peer->silent.exchange(true))
        peer->tellState(peer);
    // With four ticks to a round, the ticks 4, 8, 12 and so on post an adaptation.
    if (++peer->ticks % ticksPerAdaptation == 0)
        peer->relayed(
            [](PeerState& state) {
                adaptPlayout(state);
                if (state.webrtc)
                    adaptUplink(state.shared_from_this());
            },
            peer);
    return TRUE;
}

// Each candidate keeps the index of its m-line, which tells withCandidates() which section it
// belongs to.
void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    PeerState& peer = *peerOf(data);
    std::lock_guard guard(peer.lock);
    peer.candidates.push_back({mline, candidate ? candidate : ""});
}

// Logs a missing plugin and returns null. Callers need not test every element: they pass all of
// them to addAll(), which refuses the lot if one is null, but they must not use one before that.
GstElement* make(const char* factory, const char* name = nullptr) {
    GstElement* element = gst_element_factory_make(factory, name);
    if (!element)
        qCWarning(voiceLog) << "GStreamer element missing:" << factory;
    return element;
}

// All or nothing: if one element is missing, the others are released and the bin stays as it was.
// On success the bin owns the elements, and the callers' plain pointers are good for as long as
// they stay in it.
bool addAll(GstElement* bin, std::initializer_list<GstElement*> elements) {
    bool complete = true;
    for (GstElement* element : elements)
        complete = complete && element;
    if (!complete) {
        for (GstElement* element : elements)
            if (element)
                gst_object_unref(gst_object_ref_sink(element));
        return false;
    }
    for (GstElement* element : elements)
        gst_bin_add(GST_BIN(bin), element);
    return true;
}

// The elements must already share a bin. It stops at the first pair that does not fit and leaves
// the earlier links in place, so a caller has to treat false as the end of the whole chain.
bool linkChain(std::initializer_list<GstElement*> elements) {
    GstElement* previous = nullptr;
    for (GstElement* element : elements) {
        if (previous && !gst_element_link(previous, element)) {
            qCWarning(voiceLog) << "cannot link" << GST_OBJECT_NAME(previous) << "to"
                                << GST_OBJECT_NAME(element);
            return false;
        }
        previous = element;
    }
    return true;
}

// For properties the configured playback element may lack.
template <typename Value> void setIfPresent(GstElement* element, const char* property, Value value) {
    // The value travels through C varargs, so its type has to be the property's own: "buffer-time"
    // is 64 bits wide, which is why speakerBufferUs is a gint64.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), property))
        g_object_set(element, property, value, nullptr);
}

GstElement* rawCapsFilter() {
    GstElement* filter = make("capsfilter");
    if (filter) {
        GstCaps* caps = gst_caps_from_string(rawAudioCaps);
        g_object_set(filter, "caps", caps, nullptr);
        // The filter took a reference of its own.
        gst_caps_unref(caps);
    }
    return filter;
}

// With in-band FEC the Opus decoder holds each packet until the next one
// comes (it may carry the held one's redundancy), and says it may hold
// 120 ms, Opus's longest packet. Our remote sends 20 ms packets; counting
// 120 ms would put the speaker 100 ms later than it needs to be.
constexpr GstClockTime opusLongestPacket = 120 * GST_MSECOND;
// Has to be at least as long as the packets the remote side really sends. With 60 ms packets the
// decoder would hold 60 ms while the speaker counts on 20, and the sound would come too late.
constexpr GstClockTime remotePacket = 20 * GST_MSECOND;

GstPadProbeReturn correctLatency(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (!query || GST_QUERY_TYPE(query) != GST_QUERY_LATENCY)
        return GST_PAD_PROBE_OK;
    gboolean live = FALSE;
    GstClockTime least = 0;
    GstClockTime most = 0;
    gst_query_parse_latency(query, &live, &least, &most);
    // The figure includes the delay of the elements before the decoder: with 10 ms of those it
    // arrives as 130 ms and leaves as 30. The test also keeps the unsigned subtraction from
    // wrapping when the decoder's share is not in it.
    if (least >= opusLongestPacket) {
        least -= opusLongestPacket - remotePacket;
        gst_query_set_latency(query, live, least, most);
    }
    return GST_PAD_PROBE_OK;
}

void claimHeldPacket(GstElement* decoder) {
    // The speaker's latency query enters the decoder through this pad, and the answer leaves by
    // it.
    GstPad* pad = gst_element_get_static_pad(decoder, "src");
    // PULL: once the answer comes back up through the pad.
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_QUERY_UPSTREAM | GST_PAD_PROBE_TYPE_PULL),
                      correctLatency, nullptr, nullptr);
    gst_object_unref(pad);
}

// The remote audio arrived: decode it into the waiting playback branch.
void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
    SharedPeer& shared = peerOf(data);
    PeerState& peer = *shared;
    // webrtcbin also announces the sink pad that addAudioTrack() requests from it.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    // Held to the end, so close() waits until the branch is complete and does not take the
    // pipeline to NULL while it is half built.
    const std::lock_guard building(peer.building);
    if (peer.closing)
        return;
    GstElement* bin = peer.pipeline.get();
    bool first = false;
    {
        std::lock_guard guard(peer.lock);
        // The place is claimed before the linking is tried. If that fails the call fails as a
        // whole, so a later stream does not take over.
        first = !peer.remoteLinked;
        peer.remoteLinked = true;
    }
    if (!first) {
        // One remote audio stream is all a call plays.
        GstElement* sink = make("fakesink");
        if (sink) {
            gst_bin_add(GST_BIN(bin), sink);
            gst_element_sync_state_with_parent(sink);
            GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
            gst_pad_link(pad, sinkPad);
            gst_object_unref(sinkPad);
        }
        return;
    }
    GstElement* depay = make("rtpopusdepay");
    GstElement* decoder = make("opusdec");
    if (!addAll(bin, {depay, decoder})) {
        peer.fail("no Opus decoder", shared);
        return;
    }
    // A lost packet is concealed, or rebuilt from the redundancy of the next
    // one when the remote side sends it, rather than left as a gap the
    // speaker underruns on.
    g_object_set(decoder, "plc", TRUE, "use-inband-fec", TRUE, nullptr);
    // Done before the decoder starts, so the first latency query already gets the corrected
    // figure.
    claimHeldPacket(decoder);
    peer.decoder = ref(decoder);
    // Elements added to a running pipeline stay in NULL until they are told to follow it. Both are
    // started before the pad is linked, so the first packet finds them ready.
    gst_element_sync_state_with_parent(depay);
    gst_element_sync_state_with_parent(decoder);
    GstPad* depaySink = gst_element_get_static_pad(depay, "sink");
    const bool linked =
        gst_pad_link(pad, depaySink) == GST_PAD_LINK_OK && linkChain({depay, decoder, peer.playback.get()});
    gst_object_unref(depaySink);
    if (!linked) {
        peer.fail("cannot link the remote audio", shared);
        return;
    }
    if (auto observer = peer.current())
        observer->receiverAdded(std::make_shared<GstAudioTrack>("remote", peer.remoteVolume.get()));
}

// The reply of a settled promise; null when it was interrupted or expired.
const GstStructure* replyOf(GstPromise* p) {
    // The reply belongs to the promise: callers only read it, and only until their callback
    // returns.
    return gst_promise_wait(p) == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(p) : nullptr;
}

// Keeps the peer state alive until the promise is done with, and webrtcbin through it.
struct PromiseCall {
    SharedPeer peer;
    std::function<void(GstPromise*)> done;
};

// The function runs when the promise settles, whether by a reply, an interruption or expiry, and
// on whichever thread settles it. `done` therefore has to check the result and must not count on
// the caller's thread.
GstPromise* promise(SharedPeer peer, std::function<void(GstPromise*)> done) {
    return gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer data) { static_cast<PromiseCall*>(data)->done(p); },
        new PromiseCall{std::move(peer), std::move(done)},
        [](gpointer data) { delete static_cast<PromiseCall*>(data); });
}

// Emits one of webrtcbin's promise-taking signals; webrtcbin keeps its own reference.
void emitWithPromise(GstElement* webrtc, const char* signal, gpointer argument, SharedPeer peer,
                     std::function<void(GstPromise*)> done) {
    GstPromise* pending = promise(std::move(peer), std::move(done));
    g_signal_emit_by_name(webrtc, signal, argument, pending);
    gst_promise_unref(pending);
}

// Null when the text does not parse. The new description takes over the parsed message, so freeing
// the description frees both.
GstWebRTCSessionDescription* toGst(const SessionDescription& description) {
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(description.sdp.c_str(), &sdp) != GST_SDP_OK)
        return nullptr;
    const auto type = description.type == SessionDescription::Type::offer ? GST_WEBRTC_SDP_TYPE_OFFER
                                                                          : GST_WEBRTC_SDP_TYPE_ANSWER;
    return gst_webrtc_session_description_new(type, sdp);
}

std::string sdpText(const GstWebRTCSessionDescription* description) {
    gchar* text = gst_sdp_message_as_text(description->sdp);
    std::string sdp = text ? text : "";
    g_free(text);
    return sdp;
}

// W3C's figures of concealment: samples the decoder made up for lost
// packets, out of all it decoded; and the playout delay.
void addConcealment(StatisticsEntry& entry, PeerState& peer) {
    // onPadAdded() sets the decoder under `building`, so it is fetched under the same mutex, which
    // is released before the element is asked.
    GstRef<GstElement> decoder;
    {
        const std::lock_guard building(peer.building);
        decoder = ref(peer.decoder.get());
    }
    if (!decoder)
        return;
    GstStructure* stats = nullptr;
    g_object_get(decoder.get(), "stats", &stats, nullptr);
    if (!stats)
        return;
    guint64 concealed = 0;
    gst_structure_get_uint64(stats, "plc-num-samples", &concealed);
    gst_structure_free(stats);
    entry.values.emplace("concealedSamples", static_cast<double>(concealed));
    // The meter counts seconds: 10 s of remote sound are 480000 samples. A reader divides the
    // growth of concealedSamples by the growth of this to get the share that was made up.
    entry.values.emplace("totalSamplesReceived", peer.remote->totals().totalSamplesDuration * sampleRate);
    // Not W3C's: how long the jitter buffer waits for late packets now, in seconds.
    entry.values.emplace("playoutDelay", peer.playoutMs / 1000.0);
}

class GstPeerConnection final : public PeerConnection {
public:
    GstPeerConnection(SharedPeer peer, std::shared_ptr<SerialWorker> relay, std::shared_ptr<StunWatch> stun,
                      GstEngineOptions options)
        : peer_(std::move(peer))
        , relay_(std::move(relay))
        , stun_(std::move(stun))
        , options_(std::move(options)) {}

    ~GstPeerConnection() override { close(); }

    // Builds the call pipeline up to READY, with the playback branch waiting
    // for the remote pad (webrtcdsp looks for its echo probe when it starts).
    bool build(const PeerConfiguration& configuration) {
        // May fail halfway. createPeerConnection() then drops the object, and close(), run by the
        // destructor, clears away what exists; this is why close() tests each part before using
        // it.
        PeerState& peer = *peer_;
        GstElement* pipeline = gst_pipeline_new("voice-call");
        peer.pipeline = adopt(GST_ELEMENT(gst_object_ref_sink(pipeline)));
        GstElement* webrtc = make("webrtcbin", "webrtc");
        GstElement* convert = make("audioconvert");
        GstElement* resample = make("audioresample");
        GstElement* caps = rawCapsFilter();
        GstElement* volume = make("volume", "remote-volume");
        // Comes after the volume element, so the echo canceller compares the microphone with what
        // the speaker really plays: silence when the remote is muted.
        GstElement* echoProbe = make("webrtcechoprobe", "echo-probe");
        GstElement* outConvert = make("audioconvert");
        GstElement* speaker = make(options_.playbackElement.c_str(), "speaker");
        // webrtcbin is added but not linked: its pads come later, one by request in
        // addAudioTrack() and one for the remote stream in onPadAdded().
        if (!addAll(pipeline, {webrtc, convert, resample, caps, volume, echoProbe, outConvert, speaker}) ||
            !linkChain({convert, resample, caps, volume, echoProbe, outConvert, speaker}))
            return false;
        peer.webrtc = ref(webrtc);
        peer.playback = ref(convert);
        peer.remoteVolume = ref(volume);
        watchEnergy(caps, "src", peer.remote);
        // Puts audio and data on a single transport. PeerState relies on that, as it has room for
        // just one DTLS decoder.
        g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        g_object_set(webrtc, "latency", static_cast<guint>(PlayoutDelay::floorMs), nullptr);
        // A sink normally holds up the pipeline's start until its first buffer comes. This one
        // gets nothing until the remote stream arrives, which needs a running pipeline first.
        setIfPresent(speaker, "async", FALSE);
        setIfPresent(speaker, "buffer-time", speakerBufferUs);
        setIfPresent(speaker, "latency-time", speakerPeriodUs);

        configureIce(webrtc, configuration);
        if (NiceAgent* agent = niceAgent(webrtc)) {
            agent_ = agent;
            // libnice answers connectivity checks itself and does not pass them to nicesrc, so
            // countReceived() misses them; StunWatch reports them here. It is shared with other
            // calls, so it gets only a weak pointer to this one.
            stun_->watch(agent_, [weak = WeakPeer(peer_)] {
                if (const auto alive = weak.lock())
                    alive->heard(alive);
            });
            // niceAgent() returned a reference of its own. `agent_` stays behind as a bare key and
            // must not be dereferenced.
            g_object_unref(agent);
        }

        GstBus* bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(bus, onBusMessage, new SharedPeer(peer_),
                                 [](gpointer data) { delete static_cast<SharedPeer*>(data); });
        gst_object_unref(bus);
        // Connected before the pipeline leaves NULL, so that no candidate, element or state change
        // goes by unseen.
        connect("pad-added", G_CALLBACK(onPadAdded));
        connect("notify::connection-state", G_CALLBACK(onConnectionState));
        connect("on-ice-candidate", G_CALLBACK(onIceCandidate));
        connect("deep-element-added", G_CALLBACK(onElementAdded));

        // READY is where sinks open their device, so an unusable speaker shows up here and not in
        // the middle of the call setup.
        if (gst_element_set_state(pipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
            qCWarning(voiceLog) << "call pipeline cannot get ready";
            return false;
        }
        return true;
    }

    std::shared_ptr<MediaTrack> addAudioTrack(const AudioTrackOptions& options) override {
        PeerState& peer = *peer_;
        GstElement* pipeline = peer.pipeline.get();
        GstElement* source = make(options_.captureElement.c_str(), "microphone");
        GstElement* backlog = make("queue", "microphone-backlog");
        GstElement* convert = make("audioconvert");
        GstElement* resample = make("audioresample");
        GstElement* caps = rawCapsFilter();
        GstElement* dsp = make("webrtcdsp", "processing");
        GstElement* volume = make("volume", "microphone-volume");
        GstElement* encConvert = make("audioconvert");
        GstElement* encoder = make("opusenc");
        GstElement* payloader = make("rtpopuspay");
        GstElement* rtpCaps = make("capsfilter");
        // In the order of the sound's path. The same list is used for adding, linking and starting
        // the elements.
        const std::initializer_list<GstElement*> chain = {source, backlog,    convert, resample,  caps,   dsp,
                                                          volume, encConvert, encoder, payloader, rtpCaps};
        if (!addAll(pipeline, chain))
            return nullptr;
        // Without a device id the source picks its default.
        if (!options.device.empty())
            setIfPresent(source, "device", options.device.c_str());
        // "probe" is the name of the element made in build(); the two have to match for the
        // canceller to find what is being played.
        g_object_set(dsp, "probe", "echo-probe", "echo-cancel", options.processing.echoCancellation,
                     "noise-suppression", options.processing.noiseSuppression, "gain-control",
                     options.processing.autoGainControl, nullptr);
        // webrtcbin holds the stream back until the call is negotiated; a
        // bounded queue that drops the oldest audio keeps the source's own
        // thread free, so the capture does not overrun meanwhile.
        g_object_set(backlog, "leaky", 2, "max-size-time", microphoneBacklog, "max-size-buffers", 0u,
                     "max-size-bytes", 0u, nullptr);
        // Redundancy and silence suppression wait for the remote side's answer.
        g_object_set(encoder, "frame-size", peer.uplink.setting().frameMs, "audio-type", opusVoice, "bitrate",
                     peer.uplink.setting().bitrate, nullptr);
        // The same number as the payload in opusRtpCaps; otherwise the filter after the payloader
        // would refuse its packets.
        g_object_set(payloader, "pt", 111, nullptr);
        GstCaps* filter = gst_caps_from_string(opusRtpCaps);
        g_object_set(rtpCaps, "caps", filter, nullptr);
        gst_caps_unref(filter);
        if (!linkChain(chain))
            return nullptr;
        // Counted behind the processing and the volume element, so the energy is that of the sound
        // actually sent.
        watchEnergy(volume, "src", peer.microphone);
        // At the payloader's input one buffer is one Opus packet, so the buffer's size is the
        // packet's size, which is what SilenceGate goes by.
        GstPad* encoded = gst_element_get_static_pad(payloader, "sink");
        gst_pad_add_probe(encoded, GST_PAD_PROBE_TYPE_BUFFER, filterSilence,
                          new std::shared_ptr<SilenceFilter>(peer.silence),
                          [](gpointer data) { delete static_cast<std::shared_ptr<SilenceFilter>*>(data); });
        gst_object_unref(encoded);
        peer.encoder = ref(encoder);

        // Requesting the pad also makes the transceiver that becomes the audio section of the
        // offer.
        GstPad* sink = gst_element_request_pad_simple(peer.webrtc.get(), "sink_%u");
        GstPad* src = gst_element_get_static_pad(rtpCaps, "src");
        const bool linked = sink && gst_pad_link(src, sink) == GST_PAD_LINK_OK;
        gst_object_unref(src);
        if (linked) {
            GstWebRTCRTPTransceiver* transceiver = nullptr;
            g_object_get(sink, "transceiver", &transceiver, nullptr);
            if (transceiver) {
                // The same section has to carry the remote side's voice back, so it is offered in
                // both directions.
                g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV,
                             nullptr);
                gst_object_unref(transceiver);
            }
        }
        // Gives back only our reference; the pad itself stays with webrtcbin.
        if (sink)
            gst_object_unref(sink);
        if (!linked) {
            qCWarning(voiceLog) << "cannot link the microphone to webrtcbin";
            return nullptr;
        }
        // Started only once the whole chain is linked. Before play() the pipeline is in READY, so
        // the microphone does not record yet.
        for (GstElement* element : chain)
            gst_element_sync_state_with_parent(element);
        microphone_ = std::make_shared<GstAudioTrack>(options.trackId, volume);
        streamIds_ = options.streamIds;
        return microphone_;
    }

    // A first data channel has to exist before createOffer(), since the offer gets a data section
    // only when there is a channel to carry. The null argument leaves the channel's options at
    // their defaults.
    std::shared_ptr<DataChannel> createDataChannel(const std::string& label,
                                                   std::shared_ptr<DataChannelObserver> observer) override {
        GstWebRTCDataChannel* channel = nullptr;
        g_signal_emit_by_name(peer_->webrtc.get(), "create-data-channel", label.c_str(), nullptr, &channel);
        if (!channel)
            return nullptr;
        return std::make_shared<GstDataChannel>(channel, std::move(observer));
    }

    void createOffer(DescriptionHandler done) override {
        // Starts the pipeline with the first offer. For later offers play() returns at once.
        if (!play()) {
            done(RtcError{"the call pipeline cannot start"});
            return;
        }
        // Copied now because the reply comes on another thread, possibly after this object is
        // gone; the callback therefore captures no `this`.
        const std::string trackId = microphone_ ? microphone_->trackId() : std::string();
        const std::string streamId = streamIds_.empty() ? std::string() : streamIds_.front();
        emitWithPromise(peer_->webrtc.get(), "create-offer", nullptr, peer_,
                        [done, trackId, streamId, weak = WeakPeer(peer_)](GstPromise* p) {
                            const GstStructure* reply = replyOf(p);
                            GstWebRTCSessionDescription* offer = nullptr;
                            if (!reply ||
                                !gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                                                   &offer, nullptr) ||
                                !offer) {
                                const std::string why = errorText(reply);
                                // webrtcbin's own reason is preferred; without one the caller
                                // still gets a text that is not empty.
                                done(RtcError{why.empty() ? "no offer" : why});
                                return;
                            }
                            // webrtcbin's text is changed in two steps before it goes out: first
                            // the caller's stream and track ids are written in, then the
                            // fingerprint of the certificate that will really be shown.
                            std::string sdp = withStreamIds(sdpText(offer), streamId, trackId);
                            if (const auto peer = weak.lock())
                                sdp = peer->withOwnFingerprint(sdp);
                            gst_webrtc_session_description_free(offer);
                            done(SessionDescription{SessionDescription::Type::offer, std::move(sdp)});
                        });
    }

    void setLocalDescription(const SessionDescription& description, CompletionHandler done) override {
        describe("set-local-description", description, std::move(done));
    }

    // Nothing before a local description is set. After that the text holds the candidates gathered
    // up to this moment, so a later call may return more of them.
    std::optional<SessionDescription> localDescription() const override {
        GstWebRTCSessionDescription* description = nullptr;
        g_object_get(peer_->webrtc.get(), "local-description", &description, nullptr);
        if (!description)
            return std::nullopt;
        std::string sdp = sdpText(description);
        const auto type = description->type == GST_WEBRTC_SDP_TYPE_ANSWER ? SessionDescription::Type::answer
                                                                          : SessionDescription::Type::offer;
        gst_webrtc_session_description_free(description);
        std::vector<IceCandidate> candidates;
        {
            std::lock_guard guard(peer_->lock);
            // Copied under the lock, so the text is put together without holding up
            // onIceCandidate().
            candidates = peer_->candidates;
        }
        return SessionDescription{type, withCandidates(sdp, candidates)};
    }

    void setRemoteDescription(const SessionDescription& description, CompletionHandler done) override {
        // Only an answer says what the remote side accepts. An answer without Opus parameters gets
        // the defaults of OpusParameters. The job is posted before webrtcbin has judged the
        // description, so it runs even if that is refused later.
        if (description.type == SessionDescription::Type::answer)
            peer_->relayed(
                [parameters = opusParameters(description.sdp)](PeerState& peer) {
                    useRemoteOpus(peer, parameters.value_or(OpusParameters{}));
                },
                peer_);
        describe("set-remote-description", description, std::move(done));
    }

    PeerConnectionState connectionState() const override { return peer_->state(); }

    // Empty until addAudioTrack() has succeeded.
    std::vector<RtpSender> senders() const override {
        if (!microphone_)
            return {};
        return {RtpSender{microphone_}};
    }

    void statistics(StatisticsHandler done) override {
        const std::string trackId = microphone_ ? microphone_->trackId() : std::string();
        emitWithPromise(peer_->webrtc.get(), "get-stats", nullptr, peer_,
                        [done, trackId, peer = std::weak_ptr(peer_)](GstPromise* p) {
                            auto state = peer.lock();
                            const GstStructure* reply = replyOf(p);
                            StatisticsReport report;
                            if (reply)
                                report = statisticsReport(reply);
                            // The meters are independent of webrtcbin, so their entries are added
                            // even when its promise was interrupted and the rest of the report is
                            // empty.
                            if (state) {
                                report.emplace(
                                    "media-source-microphone",
                                    energyEntry("media-source", state->microphone->totals(), trackId));
                                bool remote = false;
                                {
                                    std::lock_guard guard(state->lock);
                                    remote = state->remoteLinked;
                                }
                                // Before the remote stream is linked there is no entry at all,
                                // rather than one full of zeros.
                                if (remote) {
                                    StatisticsEntry entry =
                                        energyEntry("inbound-rtp", state->remote->playedTotals(), "remote");
                                    addConcealment(entry, *state);
                                    // Added under an id of its own beside webrtcbin's entries, so
                                    // a report may hold two of type inbound-rtp; the
                                    // trackIdentifier "remote" marks this one.
                                    report.emplace("inbound-rtp-remote-audio", std::move(entry));
                                }
                            }
                            done(std::move(report));
                        });
    }

    void setObserver(std::shared_ptr<PeerConnectionObserver> observer) override {
        std::lock_guard guard(peer_->lock);
        peer_->observer = std::move(observer);
    }

    // Stops things from the outside in: first the observer, then new elements, the timer, the
    // pipeline and last the handlers. It must not be called from one of the pipeline's streaming
    // threads, because going to NULL waits for those to end. A second call does nothing, so the
    // destructor can always call it.
    void close() override {
        if (closed_)
            return;
        closed_ = true;
        setObserver(nullptr);
        PeerState& peer = *peer_;
        {
            // Waits for an onPadAdded() under way; one that comes later sees the flag and returns.
            const std::lock_guard building(peer.building);
            peer.closing = true;
        }
        if (peer.receiveCheck) {
            gst_clock_id_unschedule(peer.receiveCheck);
            gst_clock_id_unref(peer.receiveCheck);
            peer.receiveCheck = nullptr;
        }
        if (peer.pipeline) {
            // Neither mutex is held here: a streaming thread waiting for one could not end, and
            // this call waits for the streaming threads.
            gst_element_set_state(peer.pipeline.get(), GST_STATE_NULL);
            GstBus* bus = gst_element_get_bus(peer.pipeline.get());
            // Also deletes the handler's SharedPeer, one part of the reference cycle; the
            // disconnects below remove the rest.
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
        }
        if (peer.webrtc)
            for (gulong id : handlers_)
                g_signal_handler_disconnect(peer.webrtc.get(), id);
        handlers_.clear();
        // StunWatch outlives the call, and its entry would otherwise stay under an address that a
        // new agent may get.
        if (agent_)
            stun_->forget(agent_);
    }

private:
    // What the remote side asked for in its answer: in-band redundancy,
    // silence suppression, a bitrate ceiling.
    static void useRemoteOpus(PeerState& peer, const OpusParameters& parameters) {
        qCDebug(voiceLog) << "remote Opus: in-band FEC" << parameters.inbandFec << "DTX" << parameters.dtx
                          << "max bitrate" << parameters.maxAverageBitrate.value_or(0);
        // Starts the rate control afresh with the remote side's ceiling, or with the normal voice
        // bitrate when the answer names none. It has to come before applyUplink() below, which
        // sends the new setting to the encoder.
        peer.uplink = UplinkRate(parameters.maxAverageBitrate.value_or(UplinkRate::voiceBitrate));
        if (peer.encoder)
            g_object_set(peer.encoder.get(), "inband-fec", parameters.inbandFec, "dtx", parameters.dtx,
                         nullptr);
        // With DTX the encoder makes a one-byte packet every frame of
        // silence; only the first of each run goes out (SilenceGate).
        peer.silence->on = parameters.dtx;
        applyUplink(peer, peer.uplink.setting());
    }

    void connect(const char* signal, GCallback handler) {
        handlers_.push_back(g_signal_connect_data(peer_->webrtc.get(), signal, handler, new SharedPeer(peer_),
                                                  dropPeer, GConnectFlags{}));
    }

    // webrtcbin's libnice agent, or null when its ICE agent is another kind.
    static NiceAgent* niceAgent(GstElement* webrtc) {
        // Both g_object_get calls return references: the one to the ICE agent is given back here,
        // the one to the libnice agent passes to the caller, who has to release it.
        GObject* ice = nullptr;
        g_object_get(webrtc, "ice-agent", &ice, nullptr);
        if (!ice)
            return nullptr;
        NiceAgent* agent = nullptr;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
            g_object_get(ice, "agent", &agent, nullptr);
        g_object_unref(ice);
        return agent;
    }

    static void configureIce(GstElement* webrtc, const PeerConfiguration& configuration) {
        NiceAgent* agent = niceAgent(webrtc);
        if (!agent) {
            qCWarning(voiceLog) << "no libnice agent: a dead media path will go unnoticed";
            return;
        }
        // Keep-alives that need a reply: without one the pair fails, so a
        // peer that stopped answering is noticed instead of talked to forever.
        g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
        // Only when the service is on this machine: libnice skips loopback
        // addresses unless it is given one.
        if (configuration.loopbackPeer) {
            // The address lives on the stack and is only read during the call.
            NiceAddress address;
            nice_address_init(&address);
            if (nice_address_set_from_string(&address, "127.0.0.1"))
                nice_agent_add_local_address(agent, &address);
        }
        g_object_unref(agent);
    }

    bool play() {
        if (playing_)
            return true;
        // Now the microphone starts recording and the speaker is fed. A failure goes through
        // fail(), so the observer hears of it as well as the caller of createOffer().
        if (gst_element_set_state(peer_->pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            peer_->fail("cannot start playing", peer_);
            return false;
        }
        playing_ = true;
        GstClock* clock = gst_system_clock_obtain();
        // The first check comes one interval from now. It finds `lastReceived` at 0 and stays
        // quiet until the first packet has come.
        peer_->receiveCheck = gst_clock_new_periodic_id(
            clock, gst_clock_get_time(clock) + receiveCheckInterval, receiveCheckInterval);
        // The timer holds the peer weakly: between two checks it does not keep a call alive.
        gst_clock_id_wait_async(peer_->receiveCheck, checkReceiving, new WeakPeer(peer_), dropWeakPeer);
        gst_object_unref(clock);
        return true;
    }

    void describe(const char* signal, const SessionDescription& description, CompletionHandler done) {
        GstWebRTCSessionDescription* gstDescription = toGst(description);
        if (!gstDescription) {
            // On this path `done` is called before describe() returns, on the caller's own thread;
            // otherwise it is called when the promise settles.
            done(RtcError{"the SDP text does not parse"});
            return;
        }
        emitWithPromise(peer_->webrtc.get(), signal, gstDescription, peer_, [done](GstPromise* p) {
            if (gst_promise_wait(p) != GST_PROMISE_RESULT_REPLIED) {
                done(RtcError{"interrupted"});
                return;
            }
            // A reply is not yet success: webrtcbin also reports a refused description in one, as
            // an "error" field. nullopt is what tells the caller that it worked.
            const std::string why = errorText(gst_promise_get_reply(p));
            if (!why.empty())
                done(RtcError{why});
            else
                done(std::nullopt);
        });
        // The signal carried a copy of its own, so ours can go at once even though the work is
        // still under way.
        gst_webrtc_session_description_free(gstDescription);
    }

    SharedPeer peer_;
    // The connection holds the relay strongly and PeerState only weakly, so posted work has a
    // thread to run on for as long as the connection exists.
    std::shared_ptr<SerialWorker> relay_;
    std::shared_ptr<StunWatch> stun_;
    const void* agent_ = nullptr; // only a key of `stun_`
    GstEngineOptions options_;
    std::vector<gulong> handlers_;
    std::shared_ptr<GstAudioTrack> microphone_;
    std::vector<std::string> streamIds_;
    // Set by the first successful play() and not cleared again: a closed connection is not started
    // anew.
    bool playing_ = false;
    bool closed_ = false;
};

} // namespace

// Harmless to repeat, as GStreamer initialises itself once per process. A failure comes back as an
// error with GStreamer's own message, not as a null engine.
Result<std::shared_ptr<GstMediaEngine>, RtcError> GstMediaEngine::create(GstEngineOptions options) {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        RtcError failure{error ? error->message : "GStreamer cannot start"};
        g_clear_error(&error);
        return failure;
    }
    // One relay and one StunWatch serve all the connections of this engine, so the observers of
    // different calls hear their state changes one after another on the same thread.
    return std::shared_ptr<GstMediaEngine>(
        new GstMediaEngine(std::move(options), std::make_shared<SerialWorker>(), StunWatch::install()));
}

GstMediaEngine::GstMediaEngine(GstEngineOptions options, std::shared_ptr<SerialWorker> relay,
                               std::shared_ptr<StunWatch> stun)
    : options_(std::move(options))
    , relay_(std::move(relay))
    , stun_(std::move(stun))
    , certificate_(std::make_shared<DtlsIdentity>()) {}

GstMediaEngine::~GstMediaEngine() = default;

std::shared_ptr<PeerConnection>
GstMediaEngine::createPeerConnection(const PeerConfiguration& configuration,
                                     std::shared_ptr<PeerConnectionObserver> observer) {
    auto state = std::make_shared<PeerState>();
    // PeerState is filled in before build(), because the handlers connected there read it from
    // GStreamer's threads.
    state->observer = std::move(observer);
    state->relay = relay_;
    // Makes the certificate now if warmUpCertificate() has not done so; all calls of this engine
    // share it.
    state->certificate = certificate_->pem();
    auto peer = std::make_shared<GstPeerConnection>(state, relay_, stun_, options_);
    if (!peer->build(configuration))
        return nullptr;
    return peer;
}

// Does two slow things ahead of the first call: making our own certificate, and having GStreamer
// make the one its decoders start with. Without it the first call pays for both.
void GstMediaEngine::warmUpCertificate() {
    certificate_->pem();
    // Every DTLS decoder starts on GStreamer's own certificate, made the
    // first time one is: the calls' is set on them later.
    GstElement* decoder = gst_element_factory_make("dtlsdec", nullptr);
    if (!decoder)
        return;
    // The text itself is not needed and is freed at once.
    gchar* pem = nullptr;
    g_object_get(decoder, "pem", &pem, nullptr);
    g_free(pem);
    gst_object_unref(gst_object_ref_sink(decoder));
}

const std::string& DtlsIdentity::pem() {
    // Calls that arrive together wait for the first to finish, and then all get the same string. A
    // failure is remembered too: nothing is tried again, `pem_` stays empty, and onElementAdded()
    // then leaves the decoder's certificate alone.
    std::call_once(made_, [this] {
        auto made = makeDtlsCertificate();
        if (made.ok())
            pem_ = std::move(made.value());
        else
            qCWarning(voiceLog) << made.error().message.c_str() << "- GStreamer's own is used";
    });
    // Not changed after the first call, so the reference can be read from several threads for as
    // long as this object lives.
    return pem_;
}

} // namespace wrenfal::rtc
