#include "app/voice_call_session.h"

#include "voice/rtc/gst_media_engine.h"
#include "voice/rtc/voice_log.h"
#include "voice/voice_permission.h"
#include "voice/voice_session.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace wrenfal {

namespace {

class VoiceCallSession final : public CallSession {
public:
    VoiceCallSession(CallSessionRequest request, std::shared_ptr<rtc::MediaEngine> engine)
        : session_(std::move(request), VoiceSessionParts{std::move(engine), {}}) {}

    void start() override { session_.start(); }
    void end() override { session_.end(); }
    void setMuted(bool muted) override { session_.setMuted(muted); }
    float currentLevel() const override { return static_cast<float>(session_.currentLevel()); }

private:
    VoiceSession session_;
};

// A call that cannot be made here: it reports itself lost as soon as it starts.
class UnavailableCallSession final : public CallSession {
public:
    explicit UnavailableCallSession(std::function<void(CallCloseReason)> onClose)
        : onClose_(std::move(onClose)) {}

    void start() override {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [onClose = onClose_] { onClose(CallCloseReason::connectionLost); },
            Qt::QueuedConnection);
    }
    void end() override {}
    void setMuted(bool) override {}
    float currentLevel() const override { return 0; }

private:
    std::function<void(CallCloseReason)> onClose_;
};

// GStreamer's bus watches and timeouts need GLib's main loop under Qt's.
bool runsGLibEvents() {
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

} // namespace

namespace {

using EngineFuture = QFuture<std::shared_ptr<rtc::MediaEngine>>;

CallSessionFactory callSessionsOver(EngineFuture engineReady) {
    return
        [engineReady = std::move(engineReady)](CallSessionRequest request) -> std::unique_ptr<CallSession> {
            // The store waits for the engine before it asks for a session; the main thread never does.
            if (!engineReady.isFinished()) {
                qCCritical(voiceLog, "Cannot start a call: the media engine is still starting");
                return std::make_unique<UnavailableCallSession>(std::move(request.onClose));
            }
            std::shared_ptr<rtc::MediaEngine> engine = engineReady.result();
            if (!engine) {
                qCCritical(voiceLog, "Cannot start a call: the media engine is not available");
                return std::make_unique<UnavailableCallSession>(std::move(request.onClose));
            }
            if (!runsGLibEvents()) {
                qCCritical(voiceLog, "Cannot start a call: the event loop does not run GLib's main context");
                return std::make_unique<UnavailableCallSession>(std::move(request.onClose));
            }
            return std::make_unique<VoiceCallSession>(std::move(request), std::move(engine));
        };
}

} // namespace

CallSessionFactory voiceCallSessions(std::shared_ptr<rtc::MediaEngine> engine) {
    return callSessionsOver(QtFuture::makeReadyFuture(std::move(engine)));
}

MicrophonePermission voiceMicrophonePermission() {
    return []() -> QCoro::Task<MicrophoneAccess> {
        switch (co_await VoicePermission::request()) {
        case VoicePermission::granted:
            co_return MicrophoneAccess::granted;
        case VoicePermission::denied:
            co_return MicrophoneAccess::denied;
        case VoicePermission::noDevice:
            break;
        }
        co_return MicrophoneAccess::noDevice;
    };
}

MicrophoneSources voiceMicrophoneSources() {
    return []() -> QCoro::Task<std::vector<MicrophoneSource>> {
        std::vector<MicrophoneSource> sources;
        for (const VoicePermission::Source& source : co_await VoicePermission::sources())
            sources.push_back(
                {QString::fromStdString(source.name), QString::fromStdString(source.description)});
        co_return sources;
    };
}

StorePlatform voicePlatform() {
    // Starting GStreamer scans its plug-ins (slow on a first run with an empty cache) and the first
    // DTLS certificate costs up to half a second: both happen on a worker thread, not before the
    // window can paint.
    return voicePlatformOver(QtConcurrent::run([]() -> std::shared_ptr<rtc::MediaEngine> {
        auto created = rtc::GstMediaEngine::create();
        if (!created) {
            qCCritical(voiceLog, "The media engine could not start: %s", created.error().message.c_str());
            return nullptr;
        }
        std::shared_ptr<rtc::GstMediaEngine> gst = created.value();
        QThreadPool::globalInstance()->start([gst] { gst->warmUpCertificate(); });
        return gst;
    }));
}

StorePlatform voicePlatformOver(EngineFuture engine) {
    CallsReady ready = [engine]() -> QCoro::Task<> {
        // A copy of the future: the wait holds its own while the store may go.
        EngineFuture starting = engine;
        co_await starting;
    };
    return StorePlatform{callSessionsOver(engine), voiceMicrophonePermission(),
                         timerSleeper(),           std::move(ready),
                         timerSleeper(),           voiceMicrophoneSources()};
}

} // namespace wrenfal
