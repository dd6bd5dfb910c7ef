#pragma once

#include "service/conversation_service.h"

#include <functional>
#include <memory>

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

using CallSessionFactory = std::function<std::unique_ptr<CallSession>(CallSessionRequest request)>;

} // namespace wrenfal
