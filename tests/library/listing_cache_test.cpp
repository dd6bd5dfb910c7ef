#include "library/library.h"
#include "test_folder.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace wrenfal {
namespace {

using namespace std::chrono;
using testing::readFile;
using testing::TestFolder;
using testing::writeFile;
namespace fs = std::filesystem;

const auto opened = sys_days{2025y / 1 / 31} + 8h;

// Three conversations: reviewed, ended with turns, still open.
void writeLibrary(const WrenfalLibrary& library) {
    ASSERT_TRUE(library.begin("a", CallFocus::fresh(), opened));
    ASSERT_TRUE(library.append(CallTurn{"L", "user", "one", 0, 1}, "a"));
    ASSERT_TRUE(library.end("a", opened + 1min));
    ASSERT_TRUE(library.append(
        CallReview{
            "R", {InsightEntry{"i", "t", "b", std::vector<std::string>{}}}, std::nullopt, std::nullopt, "x"},
        "a"));
    ASSERT_TRUE(library.begin("b", CallFocus::fresh(), opened + 1h));
    ASSERT_TRUE(library.append(CallTurn{"L", "user", "two", 0, 1}, "b"));
    ASSERT_TRUE(library.append(CallTurn{"L", "assistant", "three", 1, 2}, "b"));
    ASSERT_TRUE(library.end("b", opened + 2h));
    ASSERT_TRUE(library.begin("c", CallFocus::fresh(), opened + 3h));
}

struct timespec modified(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mtim;
}

// Writes over the start of a file in place, so its size stays, then sets its
// modification time back: only the status-change time still shows.
void overwriteKeepingTime(const fs::path& path, std::string_view bytes) {
    const struct timespec before = modified(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    const struct timespec times[2] = {{0, UTIME_OMIT}, before};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

struct Listed {
    std::vector<CallSummary> calls;
    std::vector<FileReport> reports;
    bool operator==(const Listed&) const = default;
};

Listed listCold(const WrenfalLibrary& library) {
    Listed listed;
    listed.calls = library.listing(&listed.reports);
    return listed;
}

std::vector<CallSummary> copied(const std::vector<std::shared_ptr<const CallSummary>>& shared) {
    std::vector<CallSummary> calls;
    for (const auto& call : shared)
        calls.push_back(*call);
    return calls;
}

Listed listCached(const WrenfalLibrary& library, ListingCache& cache) {
    Listed listed;
    listed.calls = copied(library.listing(cache, &listed.reports));
    return listed;
}

// Every change a folder can see between two listings: the cached listing
// equals a cold one and reads only the files that changed or appeared.
TEST(ListingCache, AfterEachChangeEqualsAColdReadAndReadsOnlyWhatChanged) {
    struct Case {
        const char* change;
        std::function<void(const fs::path& calls)> apply;
        std::size_t read; // files read again
    };
    const auto turnLine =
        std::string(R"({"type":"turn","live":"L","role":"user","text":"four","start":2,"end":3})") + "\n";
    const std::vector<Case> cases = {
        {"nothing", [](const fs::path&) {}, 0},
        {"a line appended",
         [&](const fs::path& calls) {
             const auto text = readFile(calls / "b.jsonl");
             writeFile(calls / "b.jsonl", text + turnLine);
         },
         1},
        {"a broken line appended",
         [](const fs::path& calls) {
             const auto text = readFile(calls / "b.jsonl");
             writeFile(calls / "b.jsonl", text + "{\"type\":\"tu");
         },
         1},
        {"cut before its end line",
         [](const fs::path& calls) {
             const auto text = readFile(calls / "b.jsonl");
             fs::resize_file(calls / "b.jsonl", text.rfind("{\"type\":\"end\""));
         },
         1},
        {"rewritten to the same size with its modification time set back",
         [](const fs::path& calls) {
             auto text = readFile(calls / "b.jsonl");
             text.replace(text.find("\"two\""), 5, "\"owt\"");
             text.replace(text.find("T10:00"), 6, "T11:00"); // the end time
             overwriteKeepingTime(calls / "b.jsonl", text);
         },
         1},
        {"replaced by another file of the same size and modification time",
         [](const fs::path& calls) {
             auto text = readFile(calls / "b.jsonl");
             const struct timespec before = modified(calls / "b.jsonl");
             text.replace(text.find("T09:00"), 6, "T09:30"); // the opening time
             writeFile(calls / "b.new", text);
             const struct timespec times[2] = {{0, UTIME_OMIT}, before};
             ASSERT_EQ(::utimensat(AT_FDCWD, (calls / "b.new").c_str(), times, 0), 0);
             fs::rename(calls / "b.new", calls / "b.jsonl");
         },
         1},
        {"deleted", [](const fs::path& calls) { fs::remove(calls / "b.jsonl"); }, 0},
        {"a new one",
         [](const fs::path& calls) {
             writeFile(calls / "d.jsonl",
                       std::string(R"({"type":"call","conversation":"d","at":"0","focus":{"mode":"new"}})") +
                           "\n");
         },
         1},
        {"renamed", [](const fs::path& calls) { fs::rename(calls / "b.jsonl", calls / "e.jsonl"); }, 1},
        {"renamed over another",
         [](const fs::path& calls) { fs::rename(calls / "b.jsonl", calls / "c.jsonl"); }, 1},
        {"the folder replaced by a copy that keeps the times",
         [](const fs::path& calls) {
             fs::rename(calls, calls.string() + ".old");
             fs::create_directory(calls);
             for (const auto& entry : fs::directory_iterator(calls.string() + ".old")) {
                 const auto copy = calls / entry.path().filename();
                 fs::copy_file(entry.path(), copy);
                 const struct timespec times[2] = {{0, UTIME_OMIT}, modified(entry.path())};
                 ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
             }
             writeFile(calls / "b.jsonl", readFile(calls / "b.jsonl") + "{}\n");
         },
         3},
        {"a folder named as a conversation added",
         [](const fs::path& calls) { fs::create_directory(calls / "f.jsonl"); }, 0},
        {"a file that is no conversation added",
         [](const fs::path& calls) { writeFile(calls / "notes.txt", "x"); }, 0},
        {"a file replaced by a link to another",
         [](const fs::path& calls) {
             fs::remove(calls / "b.jsonl");
             fs::create_symlink(calls / "a.jsonl", calls / "b.jsonl");
         },
         0},
    };
    // Every library is written first, then left until its files' stamps are
    // old enough to be trusted, so that only the change can make a file read again.
    std::vector<TestFolder> bases(cases.size());
    for (const auto& base : bases)
        writeLibrary(WrenfalLibrary(base.path()));
    std::this_thread::sleep_for(2100ms);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].change);
        const WrenfalLibrary library(bases[i].path());
        ListingCache cache;
        const Listed before = listCached(library, cache);
        ASSERT_EQ(cache.lastRead(), 3u);
        ASSERT_EQ(before, listCold(library));
        cases[i].apply(bases[i].path() / "calls");
        const Listed cold = listCold(library);
        EXPECT_EQ(listCached(library, cache), cold);
        EXPECT_EQ(cache.lastRead(), cases[i].read);
        // Nothing changed since: the same again, without the reports too.
        EXPECT_EQ(copied(library.listing(cache)), cold.calls);
        if (std::string_view(cases[i].change) != "nothing" &&
            std::string_view(cases[i].change) != "a file that is no conversation added") {
            EXPECT_NE(cold, before);
        }
    }
}

// A file changed again right after it was read, within one tick of the file
// system's clock, can keep its whole stamp: so a stamp that young is not
// trusted, and its file is read again until it has aged, changed or not.
TEST(ListingCache, FilesChangedWithinTheClockGranularityOfTheListingAreReadAgain) {
    TestFolder base;
    const WrenfalLibrary library(base.path());
    writeLibrary(library);
    ListingCache cache;
    EXPECT_EQ(copied(library.listing(cache)), library.listing());
    EXPECT_EQ(cache.lastRead(), 3u);
    const auto path = base.path() / "calls" / "b.jsonl";
    auto text = readFile(path);
    text.replace(text.find("T10:00"), 6, "T11:00");
    overwriteKeepingTime(path, text);
    EXPECT_EQ(copied(library.listing(cache)), library.listing());
    EXPECT_EQ(cache.lastRead(), 3u);
}

// The snapshot a refresh shows, kept from the last listing when nothing it reads
// changed: always equal to one built from a cold listing, and built anew after
// any change but a turn line. Built anew, it holds the last one's very nodes and
// timeline where they came out equal, so that whoever it is handed to compares nothing.
TEST(ListingCache, TheKeptSnapshotEqualsABuiltOneAndIsKeptOnlyWhenATurnWasAdded) {
    struct Case {
        const char* change;
        std::function<void(const WrenfalLibrary&)> apply;
        bool kept;
        bool nodesShared = true;
        bool timelineShared = true;
    };
    const CallReview review{
        "S", {InsightEntry{"j", "u", "c", std::nullopt}}, std::nullopt, std::nullopt, "y"};
    const CallReview topic{"T", {}, std::vector{CallReview::Topic{"n", "N", "root"}}, std::nullopt, "z"};
    const std::vector<Case> cases = {
        {"nothing", [](const WrenfalLibrary&) {}, true},
        {"a turn line added to an ended call",
         [](const WrenfalLibrary& library) {
             ASSERT_TRUE(library.append(CallTurn{"L", "user", "x", 5, 6}, "b"));
         },
         true},
        {"a turn line added to the open call",
         [](const WrenfalLibrary& library) {
             ASSERT_TRUE(library.append(CallTurn{"L", "user", "x", 5, 6}, "c"));
         },
         true},
        {"a broken line added",
         [](const WrenfalLibrary& library) { ASSERT_TRUE(library.appendLine("{\"type\":", "b")); }, true},
        {"a review added", [&](const WrenfalLibrary& library) { ASSERT_TRUE(library.append(review, "b")); },
         false, true, false},
        {"a review with a topic added",
         [&](const WrenfalLibrary& library) { ASSERT_TRUE(library.append(topic, "b")); }, false, false,
         false},
        {"the open call ended",
         [](const WrenfalLibrary& library) { ASSERT_TRUE(library.end("c", opened + 4h)); }, false},
        {"a call begun",
         [](const WrenfalLibrary& library) {
             ASSERT_TRUE(library.begin("d", CallFocus::fresh(), opened + 5h));
         },
         false},
        {"a call discarded", [](const WrenfalLibrary& library) { ASSERT_TRUE(library.discard("c")); }, false},
        {"the name changed", [](const WrenfalLibrary& library) { ASSERT_TRUE(library.saveName("Bo")); },
         false},
    };
    for (const auto& [change, apply, kept, nodesShared, timelineShared] : cases) {
        SCOPED_TRACE(change);
        TestFolder base;
        const WrenfalLibrary library(base.path());
        writeLibrary(library);
        ASSERT_TRUE(library.saveName("Ada"));
        ListingCache cache;
        Garden::Kept snapshots;
        const TreeSnapshot before =
            snapshots.snapshot(library.name(), library.listing(cache), true, false, false);
        EXPECT_FALSE(snapshots.lastKept());
        EXPECT_EQ(snapshots.serial(), 1u);
        EXPECT_EQ(snapshots.takeReplaced(), std::nullopt);
        apply(library);
        const TreeSnapshot after =
            snapshots.snapshot(library.name(), library.listing(cache), true, false, false);
        EXPECT_EQ(after, Garden::snapshot(library.name(), library.listing(), true, false, false));
        EXPECT_EQ(snapshots.lastKept(), kept);
        // A snapshot built anew has a serial of its own and hands over the one it replaced, once.
        EXPECT_EQ(snapshots.serial(), kept ? 1u : 2u);
        EXPECT_EQ(snapshots.takeReplaced(), kept ? std::nullopt : std::optional(before));
        EXPECT_EQ(snapshots.takeReplaced(), std::nullopt);
        if (kept) {
            EXPECT_EQ(after, before);
        }
        EXPECT_EQ(after.nodes.sharesWith(before.nodes), nodesShared);
        EXPECT_EQ(after.timeline.sharesWith(before.timeline), timelineShared);
    }
}

// The store's flags are part of what a snapshot shows.
TEST(ListingCache, TheKeptSnapshotIsBuiltAnewWhenItsFlagsChange) {
    TestFolder base;
    const WrenfalLibrary library(base.path());
    writeLibrary(library);
    ListingCache cache;
    Garden::Kept snapshots;
    const auto calls = library.listing(cache);
    (void)snapshots.snapshot(std::nullopt, calls, false, false, false);
    for (const auto& [configured, reviewing, failed] :
         {std::tuple{true, false, false}, {true, true, false}, {true, true, true}}) {
        EXPECT_EQ(snapshots.snapshot(std::nullopt, calls, configured, reviewing, failed),
                  Garden::snapshot(std::nullopt, calls, configured, reviewing, failed));
        EXPECT_FALSE(snapshots.lastKept());
    }
    (void)snapshots.snapshot(std::nullopt, calls, true, true, true);
    EXPECT_TRUE(snapshots.lastKept());
}

} // namespace
} // namespace wrenfal
