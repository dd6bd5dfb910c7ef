/*
 * Hands the creation of peer connections on to a wrapped engine and remembers the newest one, so
 * that its statistics can be read from outside. The memory is a weak pointer under a mutex: it
 * does not prolong a call. Reading turns the connection's callback into a bounded wait.
 */
#include "watched_engine.h"

#include <chrono>
#include <future>

namespace wrenfal::testing {

WatchedEngine::WatchedEngine(std::shared_ptr<rtc::MediaEngine> engine)
    : engine_(std::move(engine)) {}

std::shared_ptr<rtc::PeerConnection>
WatchedEngine::createPeerConnection(const rtc::PeerConfiguration& configuration,
                                    std::shared_ptr<rtc::PeerConnectionObserver> observer) {
    auto made = engine_->createPeerConnection(configuration, std::move(observer));
    std::lock_guard guard(lock_);
    latest_ = made;
    return made;
}

std::optional<rtc::StatisticsEntry> WatchedEngine::remoteAudio() {
    std::shared_ptr<rtc::PeerConnection> peer;
    {
        std::lock_guard guard(lock_);
        // The strong reference keeps the connection alive through the wait below, while the mutex
        // is already free for createPeerConnection.
        peer = latest_.lock();
    }
    if (!peer)
        return std::nullopt;
    // Shared with the callback, because a report may arrive after the wait has given up and this
    // frame is gone.
    auto promise = std::make_shared<std::promise<rtc::StatisticsReport>>();
    auto future = promise->get_future();
    peer->statistics([promise](rtc::StatisticsReport report) { promise->set_value(std::move(report)); });
    if (future.wait_for(std::chrono::seconds(3)) != std::future_status::ready)
        return std::nullopt;
    const auto report = future.get();
    const auto found = report.find("inbound-rtp-remote-audio");
    return found == report.end() ? std::nullopt : std::optional(found->second);
}

double WatchedEngine::number(const rtc::StatisticsEntry& entry, const char* key) {
    const auto found = entry.values.find(key);
    return found != entry.values.end() && std::holds_alternative<double>(found->second)
               ? std::get<double>(found->second)
               : 0;
}

} // namespace wrenfal::testing
