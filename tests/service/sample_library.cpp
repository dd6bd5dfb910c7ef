/*
 * Fills a library with the three calls that the packet tests describe in their expected JSON, so a
 * change here must be repeated there. The times are fixed, which keeps that JSON constant.
 */
#include "sample_library.h"

#include <chrono>
#include <string>

namespace wrenfal::testing {

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Counts from midnight UTC of a day in January 2025: day(2, 9h, 30min) is 2025-01-02T09:30Z.
system_clock::time_point day(int d, hours h, minutes m = 0min) {
    return sys_days{year{2025} / January / d} + h + m;
}

} // namespace

bool writeSampleCalls(const WrenfalLibrary& library) {
    const CallReview review{"2025-01-01T10:06:00.000Z",
                            {InsightEntry{"i1", "T/1", "x", std::nullopt}},
                            std::nullopt,
                            std::nullopt,
                            std::nullopt};
    // The chain stops at the first failed write. "c3" is written as a raw line because begin takes
    // a focus, and this call must have none.
    return library.begin("a-1", CallFocus::fresh(), day(1, 10h)).ok() &&
           library.append(CallTurn{"L1", "user", "Hello ", 0, 120}, "a-1").ok() &&
           library.append(CallTurn{"L1", "user", "world/", 120, 250.5}, "a-1").ok() &&
           library.append(CallTurn{"L1", "assistant", "Hi", 300, 400}, "a-1").ok() &&
           library.end("a-1", day(1, 10h, 5min)).ok() && library.append(review, "a-1").ok() &&
           library.begin("b_2", CallFocus{"continue", "a-1", "i1"}, day(2, 9h)).ok() &&
           library.append(CallTurn{"L2", "user", "Go", 1, 2}, "b_2").ok() &&
           library.append(CallTurn{"L3", "user", "on", 3, 4}, "b_2").ok() &&
           library.end("b_2", day(2, 9h, 30min)).ok() &&
           library.appendLine(R"({"type":"call","conversation":"c3","at":"2025-01-03T08:00:00.000Z"})", "c3")
               .ok();
}

} // namespace wrenfal::testing
