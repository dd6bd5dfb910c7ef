/*
 * Turns libnice's debug log into callbacks: the log handler parses each line for an agent's
 * address, and tell() looks that address up among the watched agents and calls what was registered
 * for it.
 */
#include "stun_watch.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <glib.h>
#include <nice/debug.h>

namespace wrenfal::rtc {

std::shared_ptr<StunWatch> StunWatch::install() {
    std::shared_ptr<StunWatch> watch(new StunWatch());
    // Only the variable's presence counts, not its value.
    watch->forward_ = g_getenv("NICE_DEBUG") != nullptr;
    watch->handler_ = g_log_set_handler(
        "libnice", static_cast<GLogLevelFlags>(G_LOG_LEVEL_DEBUG | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
            auto* self = static_cast<StunWatch*>(data);
            if (const void* agent = inboundAgent(message))
                self->tell(agent);
            if (self->forward_)
                g_log_default_handler(domain, level, message, nullptr);
        },
        watch.get());
    // Lines of libnice itself, not of its STUN parser, which logs every byte.
    nice_debug_enable(FALSE);
    return watch;
}

StunWatch::~StunWatch() {
    // With NICE_DEBUG set, libnice's log stays on after this object is gone.
    if (!forward_)
        nice_debug_disable(FALSE);
    g_log_remove_handler("libnice", handler_);
}

void StunWatch::watch(const void* agent, std::function<void()> heard) {
    std::lock_guard guard(lock_);
    agents_[agent] = std::move(heard);
}

void StunWatch::forget(const void* agent) {
    std::lock_guard guard(lock_);
    agents_.erase(agent);
}

void StunWatch::tell(const void* agent) {
    std::lock_guard guard(lock_);
    const auto found = agents_.find(agent);
    // The callback runs under `lock_`, so forget() waits for a running one to end. It must not
    // call watch() or forget() itself: the mutex is not recursive.
    if (found != agents_.end())
        found->second();
}

const void* StunWatch::inboundAgent(const char* message) {
    // "Agent 0x55d0c8a0: inbound STUN packet for 1/1 (stream/component) from …"
    constexpr char prefix[] = "Agent 0x";
    constexpr char inbound[] = ": inbound STUN packet";
    if (!message || std::strncmp(message, prefix, sizeof prefix - 1) != 0)
        return nullptr;
    std::uintptr_t address = 0;
    int length = 0;
    // %n stores how many characters the address took and is not counted in the result, so success
    // is 1. For "55d0c8a0" the length is 8, and the text after it must start with `inbound`.
    if (std::sscanf(message + sizeof prefix - 1, "%" SCNxPTR "%n", &address, &length) != 1 || address == 0)
        return nullptr;
    if (std::strncmp(message + sizeof prefix - 1 + length, inbound, sizeof inbound - 1) != 0)
        return nullptr;
    return reinterpret_cast<const void*>(address);
}

} // namespace wrenfal::rtc
