#pragma once

#include "library/library.h"
#include "test_folder.h"

namespace wrenfal::testing {

// Three calls, oldest to newest:
//  "a-1": focus new; user "Hello " + "world/" and assistant "Hi" in live "L1"; ended; one review.
//  "b_2": continues a-1's insight i1; user "Go" (live "L2") and "on" (live "L3"); ended, no review.
//  "c3":  an opening line without focus; no turns, no end.
// No name is saved. False when a write fails.
bool writeSampleCalls(const WrenfalLibrary& library);

} // namespace wrenfal::testing
