#pragma once

#include <chrono>
#include <string>

namespace wrenfal {

// ISO 8601 in UTC with milliseconds and a trailing Z, always 24 characters for
// years 1000 to 9999, so that comparing two texts orders them in time.
std::string isoTimestamp(std::chrono::system_clock::time_point at);

} // namespace wrenfal
