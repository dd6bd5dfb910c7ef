/*
 * Puts one call's state machine on a worker thread and lets the main thread drive it. Commands are
 * posted to the queue and return at once, while state and close reports come back as queued calls
 * on the main thread. The constructor wires queue, handlers and core before the thread starts; the
 * destructor stops the core on that thread and waits for it.
 */
#include "voice_session.h"

#include "voice/qt_service_socket.h"
#include "voice/qt_session_queue.h"
#include "voice/rtc/voice_log.h"
#include "voice/voice_session_core.h"

#include <QCoreApplication>
#include <QThread>

namespace wrenfal {
namespace {

using namespace Qt::StringLiterals;

// Runs `work` on the main thread unless the session is gone by then.
std::function<void(std::function<void()>)> mainThreadPoster(std::weak_ptr<const bool> alive) {
    // The flag is tested when the call is delivered, not when it is queued: the session may be
    // destroyed in between. Delivery and destruction share the main thread, so neither can cut
    // into the other's test.
    return [alive = std::move(alive)](std::function<void()> work) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [alive, work = std::move(work)] {
                if (!alive.expired())
                    work();
            },
            Qt::QueuedConnection);
    };
}

} // namespace

VoiceSession::VoiceSession(CallSessionRequest request, VoiceSessionParts parts)
    : alive_(std::make_shared<const bool>(true))
    , thread_(std::make_unique<QThread>())
    , context_(new QObject()) {
    thread_->setObjectName(QString::fromLatin1(voiceLog().categoryName()));
    context_->moveToThread(thread_.get());
    queue_ = std::make_shared<QtSessionQueue>(context_);

    const auto toMain = mainThreadPoster(alive_);
    // The core calls the handlers on its queue; they travel on by copy, so one may destroy this
    // session while it runs.
    request.onState = [toMain, onState = std::move(request.onState)](const QString& key) {
        toMain([onState, key] { onState(key); });
    };
    request.onClose = [toMain, onClose = std::move(request.onClose)](CallCloseReason reason) {
        toMain([onClose, reason] { onClose(reason); });
    };
    auto socketSession = parts.socketSession ? std::move(parts.socketSession)
                                             : std::function<std::unique_ptr<SocketSession>()>(
                                                   [] { return std::make_unique<QtSocketSession>(); });
    core_ = VoiceSessionCore::make(std::move(request),
                                   {std::move(parts.engine), std::move(socketSession), queue_});
    thread_->start();
}

// The order matters. Dropping alive_ first silences deliveries already queued; the blocking call
// then stops the core and deletes the context on the worker, where it lives; only then may the
// thread quit. Run on the worker itself, the blocking call would deadlock.
VoiceSession::~VoiceSession() {
    alive_.reset();
    QMetaObject::invokeMethod(
        context_,
        [core = core_, queue = queue_, context = context_] {
            core->shutdown();
            queue->close();
            delete context;
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

void VoiceSession::start() {
    queue_->post([core = core_] { core->start(); });
}

void VoiceSession::end() {
    queue_->post([core = core_] { core->end(); });
}

void VoiceSession::setMuted(bool muted) {
    queue_->post([core = core_, muted] { core->setMuted(muted); });
}

double VoiceSession::currentLevel() const {
    return core_->currentLevel();
}

} // namespace wrenfal
