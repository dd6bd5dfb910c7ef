#include "voice_session.h"

#include "voice/qt_service_socket.h"
#include "voice/qt_session_queue.h"
#include "voice/voice_session_core.h"

#include <QCoreApplication>
#include <QThread>

namespace wrenfal {
namespace {

using namespace Qt::StringLiterals;

// Runs `work` on the main thread unless the session is gone by then.
std::function<void(std::function<void()>)> mainThreadPoster(std::weak_ptr<const bool> alive) {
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

VoiceSession::VoiceSession(WrenfalAPI api, WrenfalLibrary library, std::string conversation, QString voice,
                           StateHandler onState, CloseHandler onClose, VoiceSessionParts parts)
    : alive_(std::make_shared<const bool>(true))
    , thread_(std::make_unique<QThread>())
    , context_(new QObject()) {
    thread_->setObjectName(u"org.wrenfal.Wrenfal.voice"_s);
    context_->moveToThread(thread_.get());
    queue_ = std::make_shared<QtSessionQueue>(context_);

    const auto toMain = mainThreadPoster(alive_);
    // The handlers travel by copy, so one may destroy this session while it runs.
    VoiceSessionCore::Outlets outlets{[toMain, onState = std::move(onState)](const std::string& key) {
                                          toMain(
                                              [onState, key = QString::fromStdString(key)] { onState(key); });
                                      },
                                      [toMain, onClose = std::move(onClose)](CallCloseReason reason) {
                                          toMain([onClose, reason] { onClose(reason); });
                                      }};
    auto socketSession = parts.socketSession ? std::move(parts.socketSession)
                                             : std::function<std::unique_ptr<SocketSession>()>(
                                                   [] { return std::make_unique<QtSocketSession>(); });
    core_ = VoiceSessionCore::make(
        std::move(api), std::move(library), std::move(conversation), voice.toStdString(), std::move(outlets),
        {std::move(parts.engine), std::move(socketSession), queue_, std::move(parts.microphone)});
    thread_->start();
}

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
