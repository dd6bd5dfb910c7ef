#pragma once

#include "service/conversation_service.h"
#include "voice/rtc/media_engine.h"
#include "voice/service_socket.h"

#include <functional>
#include <memory>

class QObject;
class QThread;

namespace wrenfal {

class QtSessionQueue;
class VoiceSessionCore;

// What a session needs besides its call.
struct VoiceSessionParts {
    // The media engine; one per process is enough.
    std::shared_ptr<rtc::MediaEngine> engine;
    // Makes the call's socket session; empty means QWebSocket.
    std::function<std::unique_ptr<SocketSession>()> socketSession;
};

// One live voice call: the request's. Its work runs on a worker thread of
// its own named "org.wrenfal.Wrenfal.voice"; the request's onState and
// onClose run on the application's main thread, onClose exactly once (unless
// the session is destroyed first, which stops the call and reports nothing).
// Make, use and destroy it on the main thread.
class VoiceSession {
public:
    VoiceSession(CallSessionRequest request, VoiceSessionParts parts);
    ~VoiceSession();
    VoiceSession(const VoiceSession&) = delete;
    VoiceSession& operator=(const VoiceSession&) = delete;

    // Both return at once.
    void start();
    void end();
    // Stops sending the microphone's sound, or sends it again; returns at once.
    void setMuted(bool muted);
    // The current loudness, 0 to 1; any thread.
    double currentLevel() const;

private:
    std::shared_ptr<const bool> alive_; // main-thread deliveries check it
    std::unique_ptr<QThread> thread_;
    QObject* context_; // lives on thread_
    std::shared_ptr<QtSessionQueue> queue_;
    std::shared_ptr<VoiceSessionCore> core_;
};

} // namespace wrenfal
