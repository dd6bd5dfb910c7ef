#pragma once

#include <qcoro/qcorotask.h>

namespace wrenfal {

// Whether the user's microphone may be recorded. On Linux there is no
// permission dialog: the answer is whether a capture source other than a
// sink's monitor exists.
class VoicePermission {
public:
    enum Value { granted, denied };

    // Suspends the caller (never blocks it) while the sound system is asked.
    static QCoro::Task<Value> request();
};

} // namespace wrenfal
