#pragma once

// What the audio benchmarks measure a call's sound with: a capture of a
// PulseAudio source on the system clock (clicks and tones found in it), the
// click file for the microphone, and the speaker's underruns.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <gst/gst.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wrenfal::testing {

double median(std::vector<double> values);
// The value below which `fraction` of the values lie (nearest rank).
double percentile(std::vector<double> values, double fraction);

// Captures a PulseAudio source (such as "speaker.monitor") on the system clock.
class SourceProbe {
public:
    static std::unique_ptr<SourceProbe> start(const std::string& device);
    ~SourceProbe();

    // The first loud sample after arm(): CLOCK_MONOTONIC in ms.
    void arm();
    std::optional<double> found();

    // Records the RMS of each 10 ms block from now until tone() is called.
    void recordBlocks();
    // Of the recorded blocks within the loud span (less its first and last
    // 100 ms): how many, and how many differ from their median level by more
    // than a quarter (a gap, a dropout, a glitch).
    struct ToneBlocks {
        int blocks = 0;
        int damaged = 0;
    };
    ToneBlocks tone();

private:
    explicit SourceProbe(GstElement* pipeline);
    void take(GstElement* appsink);

    GstElement* pipeline_;
    std::mutex lock_;
    bool armed_ = false;
    std::optional<double> found_;
    bool recording_ = false;
    std::vector<double> blocks_;
    double sum_ = 0;
    int inBlock_ = 0;
};

// A 16-bit mono 48 kHz WAV file of the click the reference service plays.
void writeClick(const std::filesystem::path& path);

// Underruns of the call's own playback stream (pulsesink's default stream
// name) in the sound server's log, which is at debug level; -1 without a log.
int playbackUnderruns();

// pulsesink's own "Got underflow" warnings, which the sound server's log may
// not show; counted from its making for as long as it lives.
class UnderflowWarnings {
public:
    UnderflowWarnings();
    ~UnderflowWarnings();
    int count() const;

private:
    static void onLog(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*, gint,
                      GObject*, GstDebugMessage* message, gpointer data);
    mutable std::mutex lock_;
    int count_ = 0;
};

} // namespace wrenfal::testing
