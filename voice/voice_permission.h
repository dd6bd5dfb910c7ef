#pragma once

#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

namespace wrenfal {

// Whether the user's microphone may be recorded. On Linux there is no
// permission dialog: the sound server either lists a capture source other than
// a sink's monitor, refuses this client, or is not there at all.
class VoicePermission {
public:
    enum Value { granted, denied, noDevice };

    // A capture source that is not a sink's monitor.
    struct Source {
        std::string name;        // the server's name, what a capture element is given
        std::string description; // what people call it
        bool operator==(const Source&) const = default;
    };

    // Suspends the caller (never blocks it) while the sound server is asked.
    static QCoro::Task<Value> request();
    // The capture sources in the server's order, monitors left out; none when
    // the server cannot be asked. Suspends the caller the same way.
    static QCoro::Task<std::vector<Source>> sources();
};

} // namespace wrenfal
