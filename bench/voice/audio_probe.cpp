/*
 * Times a click and judges the evenness of a tone in sound captured from a PulseAudio source
 * through GStreamer. start() runs a pipeline whose appsink hands each buffer to take() on a
 * streaming thread; the caller's side shares the click and block state with it under one lock.
 * arm() must come before the sound, with found() polled afterwards, and a tone is bracketed by
 * recordBlocks() and tone(). Playback underruns are counted apart from this, from the server's log
 * and from GStreamer's debug messages.
 */
#include "audio_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gst/app/gstappsink.h>

// GLib's type macros are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace wrenfal::testing {
namespace {

constexpr int rate = 48000;
constexpr int blockSamples = rate / 100;
// The click of writeClick() peaks at 16384, so at full volume its third sample (about 4240) is the
// first to pass.
constexpr std::int16_t clickThreshold = 3000;
constexpr double loudBlock = 1000; // RMS of a block that belongs to the tone
constexpr int edgeBlocks = 10;
// With a median level of 8000, blocks under 6000 or over 10000 count as damaged.
constexpr double damagedDeviation = 0.25;

} // namespace

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Nearest rank, with no interpolation: 0.5 of five values gives ceil(2.5) = 3, the third smallest.
// The clamp makes a fraction of 0 give the smallest.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

std::unique_ptr<SourceProbe> SourceProbe::start(const std::string& device) {
    // The caps must match what take() assumes: 16-bit mono at 48000. sync=false hands buffers over
    // as they come instead of holding them for the clock.
    const std::string description =
        "pulsesrc name=src provide-clock=false buffer-time=20000 latency-time=5000 "
        "device=" +
        device +
        " ! audioconvert ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
        "appsink name=out sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        g_clear_error(&error);
        return nullptr;
    }
    std::unique_ptr<SourceProbe> probe(new SourceProbe(pipeline));
    // The system clock is monotonic by default, which lets found() be compared with
    // CLOCK_MONOTONIC times taken by other processes.
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_object_unref(clock);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer data) {
        static_cast<SourceProbe*>(data)->take(GST_ELEMENT(appsink));
        return GST_FLOW_OK;
    };
    // The appsink keeps a bare pointer to the probe, so the pipeline must stop before the probe is
    // gone.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, probe.get(), nullptr);
    gst_object_unref(sink);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return nullptr;
    return probe;
}

SourceProbe::SourceProbe(GstElement* pipeline)
    : pipeline_(pipeline) {}

SourceProbe::~SourceProbe() {
    // Going to NULL ends the streaming thread, so no take() can run on a destroyed probe.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
}

void SourceProbe::arm() {
    std::lock_guard guard(lock_);
    armed_ = true;
    found_.reset();
}

std::optional<double> SourceProbe::found() {
    std::lock_guard guard(lock_);
    return found_;
}

void SourceProbe::recordBlocks() {
    std::lock_guard guard(lock_);
    recording_ = true;
    blocks_.clear();
    sum_ = 0;
    inBlock_ = 0;
}

SourceProbe::ToneBlocks SourceProbe::tone() {
    std::vector<double> blocks;
    {
        // Copied under the lock so that the analysis does not hold up take().
        std::lock_guard guard(lock_);
        recording_ = false;
        blocks = blocks_;
    }
    const auto first = std::find_if(blocks.begin(), blocks.end(), [](double rms) { return rms > loudBlock; });
    const auto last =
        std::find_if(blocks.rbegin(), blocks.rend(), [](double rms) { return rms > loudBlock; });
    if (first == blocks.end())
        return {};
    const auto begin = first + edgeBlocks;
    // last.base() is one past the last loud block: loud blocks 5 to 104 leave 15 to 94, 80 in all.
    // Quiet blocks in between stay in, so a dropout can show as damage.
    const auto end = last.base() - edgeBlocks;
    if (begin >= end)
        return {};
    const std::vector<double> span(begin, end);
    // The median keeps a few damaged blocks from shifting the level they are judged by.
    const double level = median(span);
    ToneBlocks result{static_cast<int>(span.size()), 0};
    for (const double rms : span)
        if (std::abs(rms / level - 1) > damagedDeviation)
            ++result.damaged;
    return result;
}

void SourceProbe::take(GstElement* appsink) {
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(appsink));
    if (!sample)
        return;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (GST_BUFFER_PTS_IS_VALID(buffer) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // Base time plus timestamp is the clock's time, in nanoseconds, of the buffer's first
        // sample.
        const GstClockTime start = gst_element_get_base_time(pipeline_) + GST_BUFFER_PTS(buffer);
        const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
        const std::size_t count = map.size / sizeof(std::int16_t);
        std::lock_guard guard(lock_);
        for (std::size_t i = 0; i < count; ++i) {
            if (armed_ && std::abs(samples[i]) > clickThreshold) {
                // Disarming keeps the first loud sample; later ones cannot overwrite it.
                armed_ = false;
                // In milliseconds: a buffer starting at 2,000,000,000 ns with the click at sample
                // 240 gives 2005.
                found_ = static_cast<double>(start) / 1e6 + static_cast<double>(i) * 1000.0 / rate;
            }
            if (recording_) {
                sum_ += static_cast<double>(samples[i]) * samples[i];
                // Sum and count are members because a block may span buffers.
                if (++inBlock_ == blockSamples) {
                    blocks_.push_back(std::sqrt(sum_ / blockSamples));
                    sum_ = 0;
                    inBlock_ = 0;
                }
            }
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
}

// Writes 20 ms of a 1 kHz sine, 20 whole cycles, as a mono WAV file.
void writeClick(const std::filesystem::path& path) {
    constexpr int samples = rate / 50;
    std::vector<std::int16_t> pcm(samples);
    for (int i = 0; i < samples; ++i)
        pcm[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::lround(16384 * std::sin(2 * M_PI * 1000 * i / rate)));
    const auto le32 = [](std::ofstream& out, std::uint32_t v) {
        out.write(reinterpret_cast<const char*>(&v), 4);
    };
    const auto le16 = [](std::ofstream& out, std::uint16_t v) {
        out.write(reinterpret_cast<const char*>(&v), 2);
    };
    std::ofstream out(path, std::ios::binary);
    const std::uint32_t bytes = samples * 2;
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 36 + 1920 here, in a file of 1964.
    le32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    le32(out, 16);
    le16(out, 1);
    le16(out, 1);
    le32(out, rate);
    le32(out, rate * 2);
    le16(out, 2);
    le16(out, 16);
    out.write("data", 4);
    le32(out, bytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

// Counts over the whole log, so callers take the difference of two calls; -1 means no log is set.
int playbackUnderruns() {
    const char* path = std::getenv("WRENFAL_PULSE_LOG");
    if (!path)
        return -1;
    std::ifstream log(path);
    int count = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find("underrun of 'Playback Stream'") != std::string::npos)
            ++count;
    return count;
}

UnderflowWarnings::UnderflowWarnings() {
    gst_debug_set_active(TRUE);
    // A finer default threshold is left as it is.
    if (gst_debug_get_default_threshold() < GST_LEVEL_WARNING)
        gst_debug_set_threshold_for_name("pulse", GST_LEVEL_WARNING);
    // The log function holds this address until the destructor removes it by the same pointer.
    gst_debug_add_log_function(onLog, this, nullptr);
}

UnderflowWarnings::~UnderflowWarnings() {
    gst_debug_remove_log_function_by_data(this);
}

int UnderflowWarnings::count() const {
    std::lock_guard guard(lock_);
    return count_;
}

// Runs on whichever thread logs, hence the lock around the count.
void UnderflowWarnings::onLog(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*,
                              gint, GObject*, GstDebugMessage* message, gpointer data) {
    if (level != GST_LEVEL_WARNING || std::strcmp(gst_debug_category_get_name(category), "pulse") != 0)
        return;
    const gchar* text = gst_debug_message_get(message);
    if (!text || !std::strstr(text, "Got underflow"))
        return;
    auto* self = static_cast<UnderflowWarnings*>(data);
    std::lock_guard guard(self->lock_);
    ++self->count_;
}

} // namespace wrenfal::testing
