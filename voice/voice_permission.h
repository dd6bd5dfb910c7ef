#pragma once

#include <qcoro/qcorotask.h>

namespace wrenfal {

// Whether the user's microphone may be recorded. On Linux there is no
// permission dialog: the sound server either lists a capture source other than
// a sink's monitor, refuses this client, or is not there at all.
class VoicePermission {
public:
    enum Value { granted, denied, noDevice };

    // Suspends the caller (never blocks it) while the sound server is asked.
    static QCoro::Task<Value> request();
};

} // namespace wrenfal
