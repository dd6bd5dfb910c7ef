#pragma once

#include "library/library.h"

#include <filesystem>

namespace wrenfal::testing {

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Three calls, oldest to newest:
//  "a-1": focus new; user "Hello " + "world/" and assistant "Hi" in live "L1"; ended; one review.
//  "b_2": continues a-1's insight i1; user "Go" (live "L2") and "on" (live "L3"); ended, no review.
//  "c3":  an opening line without focus; no turns, no end.
// No name is saved. False when a write fails.
bool writeSampleCalls(const WrenfalLibrary& library);

} // namespace wrenfal::testing
