#pragma once

#include "library/call_close.h"
#include "library/library.h"
#include "service/api.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace wrenfal {

// One live call as the store drives it. The voice session is the real one;
// tests script their own.
class CallSession {
public:
    virtual ~CallSession() = default;

    // Both return at once; the work happens on the session's own queue.
    virtual void start() = 0;
    virtual void end() = 0;
    // Stops sending the microphone's sound, or sends it again; returns at once.
    virtual void setMuted(bool muted) = 0;
    // The level for the call screen's orb, 0 to 1; safe from the interface thread.
    virtual float currentLevel() const = 0;
};

// What a call session is made from. The callbacks must be called on the main
// thread; onClose exactly once.
struct CallSessionRequest {
    WrenfalAPI api;
    WrenfalLibrary library;
    std::string conversation;
    QString voice;
    std::function<void(const QString& stateKey)> onState;
    std::function<void(CallCloseReason reason)> onClose;
    // The sound server's name of the source to record from; empty for its default.
    QString microphone = {};
};

using CallSessionFactory = std::function<std::unique_ptr<CallSession>(CallSessionRequest request)>;

} // namespace wrenfal
