// The voice session appends turns on its own thread while the main thread re-reads the library.
#include "library/library.h"
#include "library/parallel.h"
#include "test_folder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <numeric>
#include <thread>
#include <vector>

namespace wrenfal {
namespace {

using namespace std::chrono_literals;

const auto opened =
    std::chrono::system_clock::time_point(std::chrono::sys_days{std::chrono::year{2025} / 3 / 1});

// Mostly short deltas, every 25th one long, so that some appends are large writes a reader can
// catch half done; multi-byte characters, so that a cut can fall inside one.
CallTurn turnAt(std::size_t i) {
    std::string text = "第" + std::to_string(i) + "句 sentence";
    for (std::size_t k = 0; i % 25 == 0 && k < 5'000; ++k) {
        text += "长";
    }
    return {"live-" + std::to_string(i / 50), i % 3 == 0 ? "assistant" : "user", text, static_cast<double>(i),
            static_cast<double>(i) + 0.5};
}

TEST(LibraryConcurrency, ReadingWhileTurnsAreAppendedSeesOnlyWholePrefixesOfTheTurns) {
    testing::TestFolder folder;
    const WrenfalLibrary library(folder.path());
    // Finished conversations beside the live one, so that reading spreads over several files.
    for (int i = 0; i < 6; ++i) {
        const std::string id = "done-" + std::to_string(i);
        ASSERT_TRUE(library.begin(id, CallFocus::fresh(), opened + std::chrono::minutes(i)));
        ASSERT_TRUE(library.append(CallTurn{"old", "user", "旧的话", 0, 1}, id));
        ASSERT_TRUE(library.end(id, opened + std::chrono::minutes(i) + 30s));
    }
    ASSERT_TRUE(library.begin("live", CallFocus::fresh(), opened + 1h));
    const std::vector<CallRecord> before = library.calls();
    ASSERT_EQ(before.size(), 7u);

    // The writer keeps at most a few turns ahead of the reader, so that many reads overlap the writes.
    constexpr std::size_t total = 1000, aheadPerRead = 10;
    std::atomic<std::size_t> appended{0};
    std::atomic<std::size_t> reads{0};
    std::atomic<bool> writing{true};
    std::atomic<bool> failed{false};
    std::jthread writer([&] {
        for (std::size_t i = 0; i < total; ++i) {
            while (i > (reads.load() + 1) * aheadPerRead) {
                std::this_thread::yield();
            }
            if (!library.append(turnAt(i), "live")) {
                failed = true;
                break;
            }
            appended.store(i + 1, std::memory_order_release);
        }
        writing = false;
    });

    std::size_t seen = 0;
    for (bool last = false; !last; ++reads) {
        last = !writing.load();
        const std::size_t done = appended.load(std::memory_order_acquire);
        const std::vector<CallRecord> records = library.calls();
        // One more may be written but not yet counted.
        const std::size_t bound = appended.load(std::memory_order_acquire) + (last ? 0 : 1);

        ASSERT_EQ(records.size(), 7u);
        for (std::size_t i = 0; i < 6; ++i) {
            ASSERT_EQ(records[i], before[i]);
        }
        const CallRecord& live = records[6];
        ASSERT_EQ(live.conversation, "live");
        ASSERT_FALSE(live.endedAt);
        const std::size_t count = live.turns.size();
        ASSERT_GE(count, std::max(done, seen)) << "a turn that was written, or seen before, went missing";
        ASSERT_LE(count, bound);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(live.turns[i], turnAt(i)) << "turn " << i << " of " << count << " read";
        }
        seen = count;
    }
    writer.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(seen, total);
    RecordProperty("reads", static_cast<int>(reads.load()));
    RecordProperty("turns", static_cast<int>(appended.load()));
}

// The ordered fan-out of library/parallel.h: items made on several threads, each handed over once,
// in order, on the calling thread, with no more made ahead than there are threads; a stop ends it.
TEST(OrderedFanOut, HandsEveryItemOverInOrderOnTheCallingThreadUntilStopped) {
    struct Case {
        const char* name;
        std::size_t count;
        std::size_t stopAfter; // deliveries before the stop
        std::size_t delivered;
    };
    const Case cases[] = {
        {"none", 0, 5, 0},
        {"one", 1, 5, 1},
        {"many", 500, 1000, 500},
        {"stopped", 500, 10, 10},
    };
    const auto caller = std::this_thread::get_id();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<std::size_t> handed{0};
        std::atomic<std::size_t> mostAhead{0};
        std::vector<std::size_t> seen;
        bool elsewhere = false;
        forEachInOrder(
            c.count,
            [&] {
                return [&](std::size_t i) {
                    const std::size_t ahead = i - std::min(i, handed.load());
                    for (std::size_t most = mostAhead.load(); ahead > most;) {
                        if (mostAhead.compare_exchange_weak(most, ahead))
                            break;
                    }
                    return i;
                };
            },
            [&](std::size_t i) {
                elsewhere = elsewhere || std::this_thread::get_id() != caller;
                seen.push_back(i);
                ++handed;
                return seen.size() < c.stopAfter;
            });
        std::vector<std::size_t> expected(c.delivered);
        std::iota(expected.begin(), expected.end(), std::size_t{0});
        EXPECT_EQ(seen, expected);
        EXPECT_FALSE(elsewhere);
        EXPECT_LE(mostAhead.load(), usableProcessors());
    }
}

} // namespace
} // namespace wrenfal
