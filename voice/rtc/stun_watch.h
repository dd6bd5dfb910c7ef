#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace wrenfal::rtc {

// Tells when an ICE agent receives a STUN packet: a connectivity check of the
// remote side or the answer to one of ours. libnice handles those inside and
// tells of each only in its debug log, so this turns that log on and listens
// to its "inbound STUN packet" line, passing every other line on when the
// user asked for libnice's log (NICE_DEBUG). One per engine; thread-safe.
class StunWatch {
public:
    static std::shared_ptr<StunWatch> install();
    ~StunWatch();
    StunWatch(const StunWatch&) = delete;
    StunWatch& operator=(const StunWatch&) = delete;

    // `heard` runs on libnice's thread for each STUN packet `agent` receives.
    void watch(const void* agent, std::function<void()> heard);
    void forget(const void* agent);

    // The agent a libnice log line is about when it tells of an inbound STUN
    // packet; null for any other line.
    static const void* inboundAgent(const char* message);

private:
    StunWatch() = default;
    void tell(const void* agent);

    unsigned handler_ = 0;
    bool forward_ = false;
    std::mutex lock_;
    std::map<const void*, std::function<void()>> agents_;
};

} // namespace wrenfal::rtc
