#pragma once

#include "state/call_session.h"

#include <QString>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace wrenfal {

// The answer to asking for the microphone: yes, refused by the sound system,
// or nothing to record from (no sound server, or only sinks' monitors).
enum class MicrophoneAccess { granted, denied, noDevice };

// Asks for the microphone; the caller is suspended, not blocked, meanwhile.
using MicrophonePermission = std::function<QCoro::Task<MicrophoneAccess>()>;

// A capture source of the sound server (never a sink's monitor): its name, and what it is called for people.
struct MicrophoneSource {
    QString name;
    QString description;
    bool operator==(const MicrophoneSource&) const = default;
};

// Lists the capture sources; the caller is suspended, not blocked, meanwhile. None when there is no server.
using MicrophoneSources = std::function<QCoro::Task<std::vector<MicrophoneSource>>()>;

// Sleeps on a monotonic clock; an interrupted sleep counts as finished.
using Sleeper = std::function<QCoro::Task<>(std::chrono::milliseconds duration)>;

// Returns once calls can be made (the media engine has started); the caller is suspended, not
// blocked, meanwhile.
using CallsReady = std::function<QCoro::Task<>()>;

// The store's links to the machine, replaced in tests where time or the
// microphone must be controlled. A wait may outlive the store: the store
// awaits a copy of the function it calls, so the function's own captures stay
// valid until the wait ends.
// The real sleeper: a single-shot timer on the main thread.
Sleeper timerSleeper();

struct StorePlatform {
    CallSessionFactory makeCallSession;
    MicrophonePermission requestMicrophone;
    Sleeper sleep;
    CallsReady callsReady; // empty: calls can always be made
    // The waits between the status requests that look for the service while it is unreachable.
    Sleeper probeSleep = timerSleeper();
    MicrophoneSources listMicrophones = {}; // empty: only the default is known
};

} // namespace wrenfal
