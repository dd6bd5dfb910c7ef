#include "voice_permission.h"

#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <cstring>
#include <functional>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <qcoro/qcorofuture.h>

namespace wrenfal {
namespace {

// A server that accepts the socket but never answers must not hold the worker for ever.
constexpr std::chrono::seconds answerTimeout{5};

// Runs the loop until `done` holds; false when the deadline passed first.
bool iterateUntil(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline,
                  const std::function<bool()>& done) {
    while (!done()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return false;
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        if (pa_mainloop_prepare(loop, static_cast<int>(micros)) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0)
            return false;
    }
    return true;
}

bool settled(pa_context_state_t state) {
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

// A server's name or description is short; a longer one is cut, not taken whole.
constexpr std::size_t maxSourceText = 512;
// A machine lists a handful of sources; a server listing thousands is not believed beyond these.
constexpr std::size_t maxSources = 256;

std::string bounded(const char* text) {
    return text ? std::string(text, strnlen(text, maxSourceText)) : std::string();
}

void noteSource(pa_context*, const pa_source_info* source, int eol, void* found) {
    auto& sources = *static_cast<std::vector<VoicePermission::Source>*>(found);
    if (eol == 0 && source && source->monitor_of_sink == PA_INVALID_INDEX && sources.size() < maxSources)
        sources.push_back({bounded(source->name), bounded(source->description)});
}

struct Answer {
    VoicePermission::Value access = VoicePermission::noDevice;
    std::vector<VoicePermission::Source> sources;
};

// Blocks while it asks the server: call it off the interface thread.
Answer askSoundServer() {
    const auto deadline = std::chrono::steady_clock::now() + answerTimeout;
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Wrenfal");
    Answer answer;
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
        iterateUntil(loop, deadline, [context] { return settled(pa_context_get_state(context)); }) &&
        pa_context_get_state(context) == PA_CONTEXT_READY) {
        pa_operation* listing = pa_context_get_source_info_list(context, noteSource, &answer.sources);
        if (listing) {
            iterateUntil(loop, deadline,
                         [listing] { return pa_operation_get_state(listing) != PA_OPERATION_RUNNING; });
            pa_operation_unref(listing);
        }
        answer.access = answer.sources.empty() ? VoicePermission::noDevice : VoicePermission::granted;
    } else if (pa_context_errno(context) == PA_ERR_ACCESS) {
        answer.access = VoicePermission::denied;
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return answer;
}

} // namespace

QCoro::Task<VoicePermission::Value> VoicePermission::request() {
    co_return co_await QtConcurrent::run([] { return askSoundServer().access; });
}

QCoro::Task<std::vector<VoicePermission::Source>> VoicePermission::sources() {
    co_return co_await QtConcurrent::run([] { return askSoundServer().sources; });
}

} // namespace wrenfal
