#pragma once

namespace wrenfal::rtc {

// True when the sound system lists an audio capture source that is not the
// monitor of a sink (PulseAudio lists every sink's monitor as a source).
// Blocks while it asks: call it off the interface thread.
bool hasMicrophone();

} // namespace wrenfal::rtc
