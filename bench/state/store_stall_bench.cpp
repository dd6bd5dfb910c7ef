// The longest gap between the ticks of a 1 ms heartbeat timer on the main thread while the store runs a
// refresh and a review pass over a synthetic library of 1,000 conversations × 2,000 turn lines, one of
// them awaiting its review. The service is a minimal HTTP responder on 127.0.0.1 on a thread of its own,
// so that nothing but the store runs on the main thread.

#include "bench/library/synthetic_library.h"
#include "bench/support/callless_platform.h"
#include "bench/support/heartbeat.h"
#include "service/wrenfal_api_service.h"
#include "state/wrenfal_store.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace wrenfal::bench {
namespace {

using namespace Qt::StringLiterals;

// Answers GET /status as a configured service and every POST /review with one insight; reads each
// request's body whole and closes the connection after answering.
class Responder {
public:
    Responder() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        thread_ = std::jthread([this] { serve(); });
    }
    ~Responder() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    QString baseURL() const { return u"http://127.0.0.1:"_s + QString::number(port_); }
    int reviews() const { return reviews_.load(); }

private:
    void serve() {
        for (;;) {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0)
                return;
            answer(connection);
            ::close(connection);
        }
    }

    void answer(int connection) {
        std::string request;
        char buffer[1 << 16];
        std::size_t headerEnd = std::string::npos;
        while (headerEnd == std::string::npos) {
            const auto got = ::read(connection, buffer, sizeof buffer);
            if (got <= 0)
                return;
            request.append(buffer, std::size_t(got));
            headerEnd = request.find("\r\n\r\n");
        }
        std::size_t bodyLength = 0;
        std::string lower = request.substr(0, headerEnd);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (const auto at = lower.find("content-length:"); at != std::string::npos)
            bodyLength = std::stoul(lower.substr(at + 15));
        std::size_t left = headerEnd + 4 + bodyLength - std::min(request.size(), headerEnd + 4 + bodyLength);
        while (left > 0) {
            const auto got = ::read(connection, buffer, std::min(left, sizeof buffer));
            if (got <= 0)
                return;
            left -= std::size_t(got);
        }
        const bool review = request.starts_with("POST");
        const std::string body =
            review
                ? R"({"review":{"at":"2030-01-01T00:00:00.000Z","insights":[{"id":"bench-insight","title":"T","insight":"I","parents":[]}]}})"
                : R"({"configured":true,"voices":["sorrel"],"defaultVoice":"sorrel"})";
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                  "Content-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body;
        for (std::size_t sent = 0; sent < reply.size();) {
            const auto wrote = ::write(connection, reply.data() + sent, reply.size() - sent);
            if (wrote <= 0)
                return;
            sent += std::size_t(wrote);
        }
        if (review)
            ++reviews_;
    }

    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<int> reviews_{0};
    std::jthread thread_;
};

void RefreshAndReviewStall(benchmark::State& state) {
    QTemporaryDir dir;
    const std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "Wrenfal";
    const auto stats = generateLibrary(folder, {std::size_t(state.range(0)), std::size_t(state.range(1)), 1});
    if (!stats) {
        state.SkipWithError(stats.error().c_str());
        return;
    }
    Responder service;
    QSettings settings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
    settings.setValue(u"wrenfal.serverURL"_s, service.baseURL());
    WrenfalPreferences preferences(settings);
    QNetworkAccessManager network;
    const WrenfalLibrary library(folder);
    WrenfalStore store(preferences, library, wrenfalAPIServices(network), calllessPlatform());
    store.markSplashAnimationFinished();
    store.start();
    while (!store.tree() || store.tree()->reviewing)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);

    double longest = 0;
    int round = 0;
    for (auto _ : state) {
        // A conversation newer than every other, ended and awaiting its review.
        const std::string id = "bench-" + std::to_string(round++);
        const auto at = std::chrono::system_clock::now();
        if (!library.begin(id, CallFocus::fresh(), at) ||
            !library.append(CallTurn{"live", "user", "words", 0, 1}, id) || !library.end(id, at)) {
            state.SkipWithError("could not write the conversation to review");
            return;
        }
        const int before = service.reviews();
        const double stall =
            bench::measureStall(
                [&] { store.refresh(); },
                [&] { return service.reviews() > before && store.tree() && !store.tree()->reviewing; })
                .longestMs;
        longest = std::max(longest, stall);
        state.SetIterationTime(stall / 1e3);
    }
    state.counters["stall_ms"] = longest;
    state.counters["ratio"] = longest / 16.0; // against one frame at 60 Hz
    state.counters["library_MB"] = double(stats.value().bytes) / 1e6;
}

BENCHMARK(RefreshAndReviewStall)
    ->ArgNames({"calls", "turns"})
    ->Args({50, 200})
    ->Args({1000, 2000})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace wrenfal::bench

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
