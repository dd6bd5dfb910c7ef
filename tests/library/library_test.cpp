/*
 * Exercises the conversation library on a real disk: a file of JSON lines for each conversation
 * under calls/, and the user's name in profile.json. Tests write through begin, append, end,
 * discard and saveName, then look at the raw bytes, the file modes or the records that calls()
 * reads back. A conversation is begun first, because a review or an end line is refused when its
 * file is not there. Other tests put damaged, foreign or blocking files in place by hand, copy an
 * older folder layout, or compare exports byte for byte. Some change state of the whole process,
 * such as the umask or the mount namespace.
 */
#include "library/conversation_reader.h"
#include "library/json_write.h"
#include "library/library.h"
#include "test_folder.h"

#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace wrenfal {
namespace {

using namespace std::chrono;
using testing::readFile;
using testing::TestFolder;
using testing::writeFile;
namespace fs = std::filesystem;

// A fixed time with a fraction, so that the milliseconds show in the text:
// 2025-01-31T08:15:30.250Z.
const auto opened = sys_days{2025y / 1 / 31} + 8h + 15min + 30s + 250ms;

// The live id and role are fixed, so a test can rebuild an equal turn from its text alone.
CallTurn turn(std::string text, double start = 1, double end = 2) {
    return CallTurn{"L", "user", std::move(text), start, end};
}

// Both strings are pasted in without JSON escaping, so pass only text that needs none. The final
// line feed makes it a complete line.
std::string line(const std::string& conversation, const std::string& at) {
    return R"({"type":"call","conversation":")" + conversation + R"(","at":")" + at +
           R"(","focus":{"mode":"new"}})"
           "\n";
}

// Gives 0 when the path cannot be read, which matches none of the expected modes, so a missing
// file fails the check. The mask drops the file type but keeps the setuid, setgid and sticky bits,
// so a stray one would show.
unsigned mode(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// The order of the members matters: base is built first because the other two take their paths
// from it. Building the library makes no folder on disk, and several tests rely on that.
class WrenfalLibraryTest : public ::testing::Test {
protected:
    TestFolder base;
    WrenfalLibrary library{base.path() / "Wrenfal"};
    fs::path calls = base.path() / "Wrenfal" / "calls";
};

TEST_F(WrenfalLibraryTest, WritesEachLineKindExactly) {
    ASSERT_TRUE(library.begin("c1", CallFocus{"continue", "c0", "i/1"}, opened));
    ASSERT_TRUE(library.append(CallTurn{"live/1", "assistant", "你好 a/b \"q\"", 120, 1.5}, "c1"));
    ASSERT_TRUE(library.end("c1", opened + 2min));
    ASSERT_TRUE(library.append(
        CallReview{"R", {InsightEntry{"i", "t", "b", std::nullopt}}, std::nullopt, std::nullopt, "x/y"},
        "c1"));
    // Conversation files keep slashes plain, unlike profile.json. The times show the two minutes
    // between begin and end, and the absent optionals of the review leave no keys.
    EXPECT_EQ(
        readFile(calls / "c1.jsonl"),
        R"({"type":"call","conversation":"c1","at":"2025-01-31T08:15:30.250Z","focus":{"mode":"continue","conversation":"c0","id":"i/1"}})"
        "\n"
        R"({"type":"turn","live":"live/1","role":"assistant","text":"你好 a/b \"q\"","start":120,"end":1.5})"
        "\n"
        R"({"type":"end","at":"2025-01-31T08:17:30.250Z"})"
        "\n"
        R"({"type":"review","at":"R","insights":[{"id":"i","title":"t","insight":"b"}],"reflection":"x/y"})"
        "\n");
    const auto records = library.calls();
    ASSERT_EQ(records.size(), 1u);
    // The end line makes no record of its own but fills in the end time of the one its file
    // opened.
    EXPECT_EQ(records[0].endedAt, "2025-01-31T08:17:30.250Z");
    EXPECT_EQ(records[0].turns, (std::vector<CallTurn>{{"live/1", "assistant", "你好 a/b \"q\"", 120, 1.5}}));
}

TEST_F(WrenfalLibraryTest, ReviewsReadBackEqualWithAndWithoutOptionals) {
    const std::vector<CallReview> reviews = {
        {"1", {}, std::nullopt, std::nullopt, std::nullopt},
        {"2",
         {InsightEntry{"i", "t", "b", std::vector<std::string>{"p"}}},
         std::vector<CallReview::Topic>{{"p", "P", "root"}},
         std::vector<CallReview::Edit>{{"e", "p", std::nullopt, "q", false}},
         "r"},
        {"3",
         {InsightEntry{"j", "t", "b", std::vector<std::string>{}}},
         std::vector<CallReview::Topic>{},
         std::vector<CallReview::Edit>{},
         std::nullopt},
    };
    ASSERT_TRUE(library.begin("c", CallFocus::fresh(), opened));
    for (const auto& review : reviews)
        ASSERT_TRUE(library.append(review, "c"));
    const auto records = library.calls();
    ASSERT_EQ(records.size(), 1u);
    // Compares the whole list, so the reviews must come back in the order they were appended, with
    // the empty lists of the third still distinct from the absent ones of the first.
    EXPECT_EQ(records[0].reviews, reviews);
}

TEST_F(WrenfalLibraryTest, ListsNothingWithoutAFolder) {
    EXPECT_TRUE(library.calls().empty());
    // Listing must not create the folder as a side effect.
    EXPECT_FALSE(fs::exists(library.folder()));
    writeFile(library.folder() / "calls", "a file where the folder should be");
    EXPECT_TRUE(library.calls().empty());
}

TEST_F(WrenfalLibraryTest, ListsOnlyJsonlFilesSortedByTimeThenId) {
    // Times decide first: c is the earliest and leads although its name sorts last. Then a and b
    // share a time, and the id puts a before b.
    writeFile(calls / "b.jsonl", line("b", "2025-01-01T00:00:00.000Z"));
    writeFile(calls / "a.jsonl", line("a", "2025-01-01T00:00:00.000Z"));
    writeFile(calls / "c.jsonl", line("c", "2024-12-31T23:59:59.999Z"));
    // The files with a wrong extension carry the earliest times, so if one were listed it would
    // stand at the front. The extension is matched by case.
    writeFile(calls / "other.json", line("d", "2020-01-01T00:00:00.000Z"));
    writeFile(calls / "upper.JSONL", line("e", "2020-01-01T00:00:00.000Z"));
    // An opening line without a time does not make a readable conversation, so the file is left
    // out and the others are still listed.
    writeFile(calls / "noat.jsonl", R"({"type":"call","conversation":"f","focus":{"mode":"new"}})"
                                    "\n");
    fs::create_directories(calls / "folder.jsonl");
    // Opening a pipe for reading normally blocks until a writer comes, so a listing that did so
    // would hang here.
    ASSERT_EQ(::mkfifo((calls / "pipe.jsonl").c_str(), 0600), 0);
    std::vector<std::string> listed;
    for (const auto& record : library.calls())
        listed.push_back(record.conversation);
    EXPECT_EQ(listed, (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(WrenfalLibraryTest, ReadsManyFilesInParallelLikeOne) {
    // The ids run from c1000 to c1199, all of one width. The remainder by 7 spreads 200 calls over
    // only seven start times, so many tie and the id has to settle their order.
    for (int i = 0; i < 200; ++i) {
        const auto id = "c" + std::to_string(1000 + i);
        ASSERT_TRUE(library.begin(id, CallFocus::fresh(), opened + seconds(i % 7)));
        ASSERT_TRUE(library.append(turn(id), id));
    }
    const auto records = library.calls();
    ASSERT_EQ(records.size(), 200u);
    for (std::size_t i = 1; i < records.size(); ++i) {
        // Strictly less, so a record listed twice fails as well as one out of order.
        EXPECT_LT(std::tie(records[i - 1].at, records[i - 1].conversation),
                  std::tie(records[i].at, records[i].conversation));
    }
    // Each turn holds its own conversation id as text, so turns that landed in another file's
    // record would show.
    for (const auto& record : records)
        EXPECT_EQ(record.turns, std::vector<CallTurn>{turn(record.conversation)});
}

TEST_F(WrenfalLibraryTest, AppendRepairsAMissingFinalLineFeedOnly) {
    const auto path = calls / "c.jsonl";
    // The file ends without a line feed. The first append must add one before its own line, or
    // both would run together into one unreadable line. The second append finds the feed in place
    // and must not add a blank line.
    writeFile(path, R"({"type":"call","conversation":"c","at":"A"})");
    ASSERT_TRUE(library.appendLine("{}", "c"));
    EXPECT_EQ(readFile(path), R"({"type":"call","conversation":"c","at":"A"})"
                              "\n{}\n");
    ASSERT_TRUE(library.appendLine("[]", "c"));
    EXPECT_EQ(readFile(path), R"({"type":"call","conversation":"c","at":"A"})"
                              "\n{}\n[]\n");
}

// A file cut at any byte keeps every complete line, and the next append starts a line of its own.
TEST_F(WrenfalLibraryTest, AFileCutAnywhereStillReadsAndTheNextAppendRepairsIt) {
    ASSERT_TRUE(library.begin("c", CallFocus::fresh(), opened));
    ASSERT_TRUE(library.append(turn("你好，世界"), "c"));
    ASSERT_TRUE(library.append(turn("ascii / text", 3.25, 1e6), "c"));
    ASSERT_TRUE(library.end("c", opened + 1min));
    ASSERT_TRUE(library.append(CallReview{"R",
                                          {InsightEntry{"i", "想法", "b", std::vector<std::string>{}}},
                                          std::vector<CallReview::Topic>{{"t", "T", "root"}},
                                          std::nullopt,
                                          "好"},
                               "c"));
    const auto path = calls / "c.jsonl";
    const auto whole = readFile(path);
    // One reader serves all the cuts, so anything it carried over from one text to the next would
    // show as a mismatch.
    ConversationReader reader;
    const CallTurn later{"M", "assistant", "再见", 7, 8};
    // Runs from the empty file to the whole one, both included, and so also cuts inside multi-byte
    // characters.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        // What a reader should see: the lines that are complete within the cut.
        std::string complete;
        for (std::size_t from = 0; from < cut;) {
            // Takes "ab\ncd\n" as an example. A cut at 4 keeps "ab\n", because the next feed, at
            // 5, lies beyond it. When no feed is left, find gives npos, which is beyond any cut.
            const auto feed = whole.find('\n', from);
            if (feed > cut)
                break;
            complete.append(whole, from, feed - from + 1);
            from = feed + 1;
        }
        // A cut just before a line feed leaves a line whose text is whole, and it still counts. In
        // the same example a cut at 5 expects "ab\ncd", without the feed that the loop above had
        // added.
        if (cut < whole.size() && whole[cut] == '\n')
            complete = whole.substr(0, cut);
        auto expected = reader.read(complete);

        writeFile(path, whole.substr(0, cut));
        const auto listed = library.calls();
        // As long as the opening line itself is cut, there is no conversation to expect and the
        // listing must be empty.
        ASSERT_EQ(listed.empty(), !expected) << cut;
        if (expected) {
            ASSERT_EQ(listed[0], *expected) << cut;
        }

        // Puts a good line after whatever the cut left. The half line must end up on a line of its
        // own, where the reader skips it without losing the new turn.
        ASSERT_TRUE(library.append(later, "c"));
        // The turn goes last among the turns, even when end and review lines stand before it in
        // the file. Without a readable opening line it does not bring the conversation back.
        if (expected)
            expected->turns.push_back(later);
        const auto repaired = library.calls();
        ASSERT_EQ(repaired.empty(), !expected) << cut;
        if (expected) {
            ASSERT_EQ(repaired[0], *expected) << cut;
        }
    }
}

TEST_F(WrenfalLibraryTest, AFileEndingInsideAChineseCharacterKeepsItsOtherLines) {
    ASSERT_TRUE(library.begin("c", CallFocus::fresh(), opened));
    ASSERT_TRUE(library.append(turn("第一句"), "c"));
    const auto path = calls / "c.jsonl";
    const auto before = readFile(path);
    // The last line stops after two of a character's three bytes, with no closing quote and no
    // line feed. The bytes are a separate string because a raw literal would not read the escapes.
    // Invalid UTF-8 there must cost that line only, not the file.
    writeFile(path,
              before + R"({"type":"turn","live":"L","role":"user","text":"第)" + std::string("\xe4\xba"));
    const auto records = library.calls();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].turns, std::vector<CallTurn>{turn("第一句")});
}

TEST_F(WrenfalLibraryTest, RefusesConversationIdsThatAreNotPlainNames) {
    // The id becomes a file name, so "../x" would lead out of calls/. The id with a NUL is built
    // with its length of 3, since as a C string it would be just "a", a valid id.
    for (const std::string& id : std::vector<std::string>{"../x", "a/b", "a.b", "a b", "é", "", "a\nb", ".",
                                                          "..", std::string("a\0b", 3)}) {
        // Tries each way of writing or removing with the same bad id. The error must be
        // invalidPayload and not io, and nothing may appear on disk, so the refusal has to come
        // before any folder is made.
        const std::vector<Result<void, LibraryError>> results = {
            library.begin(id, CallFocus::fresh(), opened),
            library.append(turn("x"), id),
            library.append(CallReview{"R", {}, std::nullopt, std::nullopt, std::nullopt}, id),
            library.end(id, opened),
            library.appendLine("{}", id),
            library.discard(id),
        };
        for (const auto& result : results) {
            ASSERT_FALSE(result) << id;
            EXPECT_EQ(result.error().kind, LibraryError::Kind::invalidPayload) << id;
        }
        EXPECT_FALSE(fs::exists(library.folder())) << id;
        EXPECT_TRUE(fs::is_empty(base.path())) << id;
    }
    EXPECT_TRUE(WrenfalLibrary::isValidConversationId("0b9e-AZ_z9"));
}

TEST_F(WrenfalLibraryTest, KeepsTheDiaryPrivateWhateverTheUmask) {
    // With a umask of 0 the system takes no bits away, so the modes seen below are the library's
    // own doing. The old umask is put back before the first assertion, because a failing ASSERT
    // returns at once and would leave 0 in force for later tests.
    const auto previous = ::umask(0);
    const auto begun = library.begin("c", CallFocus::fresh(), opened);
    const auto saved = library.saveName("Ada");
    ::umask(previous);
    ASSERT_TRUE(begun);
    ASSERT_TRUE(saved);
    EXPECT_EQ(mode(library.folder()), 0700u);
    EXPECT_EQ(mode(calls), 0700u);
    EXPECT_EQ(mode(calls / "c.jsonl"), 0600u);
    EXPECT_EQ(mode(library.folder() / "profile.json"), 0600u);
}

TEST_F(WrenfalLibraryTest, ReportsWriteFailures) {
    writeFile(library.folder() / "calls", "a file where the folder should be");
    const auto blocked = library.begin("c", CallFocus::fresh(), opened);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind, LibraryError::Kind::io);

    // The blocking file has to go before a folder can stand at calls/.
    fs::remove(library.folder() / "calls");
    // A folder stands where the conversation file should be. Append cannot write to it, and
    // discard must refuse it too, although fs::remove would take an empty folder away.
    fs::create_directories(calls / "c.jsonl");
    EXPECT_FALSE(library.append(turn("x"), "c"));
    EXPECT_FALSE(library.discard("c"));

    fs::create_directories(library.folder() / "profile.json");
    EXPECT_FALSE(library.saveName("Ada"));
    // Here the library's own folder is blocked by a file, one level above the cases before.
    TestFolder other;
    writeFile(other.path() / "Wrenfal", "a file where the folder should be");
    EXPECT_FALSE(WrenfalLibrary(other.path() / "Wrenfal").saveName("Ada"));
}

// A review or an end line belongs to a conversation that is there: one whose file is gone (or
// whose folder is) gets no new file holding only that line, and no folder is made for it.
TEST_F(WrenfalLibraryTest, ReviewAndEndAreAddedOnlyToAnExistingConversation) {
    const CallReview review{"R", {}, std::nullopt, std::nullopt, std::nullopt};
    // The calls are kept as functions, not results, because each is run again after every change
    // made to the disk below.
    const std::pair<const char*, std::function<Result<void, LibraryError>()>> lines[] = {
        {"review",
         [&] {
             return library.append(review, "c");
         }},
        {"end",
         [&] {
             return library.end("c", opened);
         }},
    };
    for (const auto& [kind, add] : lines) {
        SCOPED_TRACE(kind);
        const auto nowhere = add();
        ASSERT_FALSE(nowhere);
        EXPECT_EQ(nowhere.error().kind, LibraryError::Kind::io);
        EXPECT_FALSE(fs::exists(library.folder())) << "no library folder made";

        // Now calls/ exists, but only with another conversation in it.
        ASSERT_TRUE(library.begin("other", CallFocus::fresh(), opened));
        EXPECT_FALSE(add());
        EXPECT_FALSE(fs::exists(calls / "c.jsonl")) << "no file holding only that line";

        // Begun and then deleted: having begun the conversation earlier through this same object
        // must not be enough.
        ASSERT_TRUE(library.begin("c", CallFocus::fresh(), opened));
        fs::remove(calls / "c.jsonl");
        EXPECT_FALSE(add());
        EXPECT_FALSE(fs::exists(calls / "c.jsonl"));

        ASSERT_TRUE(library.begin("c", CallFocus::fresh(), opened));
        EXPECT_TRUE(add());
        // Clears everything for the next kind, whose first check expects no library folder.
        fs::remove_all(library.folder());
    }
}

TEST_F(WrenfalLibraryTest, DiscardRemovesOnlyAnExistingFile) {
    // Discarding what is not there is an error, not a silent success, and so is a second discard
    // of the same conversation.
    const auto missing = library.discard("c");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, LibraryError::Kind::io);
    ASSERT_TRUE(library.begin("c", CallFocus::fresh(), opened));
    EXPECT_TRUE(library.discard("c"));
    EXPECT_FALSE(fs::exists(calls / "c.jsonl"));
    EXPECT_FALSE(library.discard("c"));
}

TEST_F(WrenfalLibraryTest, SavesTheNameAtomicallyWithSlashesEscaped) {
    EXPECT_FALSE(library.name());
    ASSERT_TRUE(library.saveName("A/B \"小明\""));
    // The profile escapes its slashes and has no final line feed, unlike the lines of a
    // conversation.
    EXPECT_EQ(readFile(library.folder() / "profile.json"), R"({"name":"A\/B \"小明\""})");
    EXPECT_EQ(library.name(), "A/B \"小明\"");
    ASSERT_TRUE(library.saveName("Ada"));
    EXPECT_EQ(library.name(), "Ada");
    // One entry means that two saves left no temporary file beside profile.json, and that saving a
    // name does not create calls/.
    EXPECT_EQ(std::distance(fs::directory_iterator(library.folder()), fs::directory_iterator()), 1);
}

TEST_F(WrenfalLibraryTest, SavesANameWithInvalidUtf8AsReplacementCharacters) {
    // The bad byte is replaced on writing. Kept as it was, it would make the profile unreadable,
    // since name() refuses invalid UTF-8.
    ASSERT_TRUE(library.saveName("A\xff/B"));
    EXPECT_EQ(library.name(), "A\xef\xbf\xbd/B");
}

TEST(WrenfalLibraryFolder, AFolderGivenWithATrailingSlashIsPrivateToo) {
    TestFolder base;
    const auto previous = ::umask(0);
    // Appending an empty element leaves a trailing slash, so the last element of the path is empty
    // and its parent_path() is the library folder itself. That folder must still get 0700 and not
    // the mode of an ordinary parent, which the umask of 0 would let show.
    const auto saved = WrenfalLibrary(base.path() / "Wrenfal" / "").saveName("Ada");
    ::umask(previous);
    ASSERT_TRUE(saved);
    EXPECT_EQ(mode(base.path() / "Wrenfal"), 0700u);
}

TEST_F(WrenfalLibraryTest, NameIsAbsentUnlessTheProfileDecodes) {
    // A name that is missing, not a string, or in a document that is cut short or followed by more
    // text gives nothing. One byte-order mark is skipped; a second one or a partial one is
    // refused. Invalid UTF-8 inside the name is refused here, not replaced.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {R"({"name":"Ada","other":[1,{"x":null}]})", "Ada"},
        {R"({"other":1})", std::nullopt},
        {R"({"name":1})", std::nullopt},
        {R"({"name":"Ada")", std::nullopt},
        {R"({"name":"Ada"} x)", std::nullopt},
        {R"(["Ada"])", std::nullopt},
        {"", std::nullopt},
        {"{\"name\":\"\xff\"}", std::nullopt},
        {"\xEF\xBB\xBF{\"name\":\"Ada\"}", "Ada"}, // an editor's byte-order mark
        {"\xEF\xBB\xBF\xEF\xBB\xBF{\"name\":\"Ada\"}", std::nullopt},
        {"\xEF\xBB{\"name\":\"Ada\"}", std::nullopt},
    };
    for (const auto& [text, name] : cases) {
        // The same library object is asked after each rewrite, so the name has to come from the
        // disk every time.
        writeFile(library.folder() / "profile.json", text);
        EXPECT_EQ(library.name(), name) << text;
    }
}

TEST(WrenfalLibraryOnThisDevice, CopiesTheOlderLayoutOnce) {
    TestFolder base;
    // The older layout keeps calls/ and profile.json one level deeper, inside the folder that the
    // library now uses directly.
    const auto old = base.path() / "Wrenfal" / "http---127-0-0-1-4317";
    writeFile(old / "calls" / "a.jsonl", line("a", "2025-01-01T00:00:00.000Z"));
    writeFile(old / "profile.json", R"({"name":"Old"})");
    const auto library = WrenfalLibrary::onThisDevice(base.path());
    EXPECT_EQ(library.folder(), base.path() / "Wrenfal");
    ASSERT_EQ(library.calls().size(), 1u);
    EXPECT_EQ(library.name(), "Old");
    // The old files are copied, not moved, so they are still there afterwards.
    EXPECT_TRUE(fs::exists(old / "calls" / "a.jsonl"));
    EXPECT_EQ(mode(library.folder() / "calls"), 0700u);
    EXPECT_EQ(mode(library.folder() / "calls" / "a.jsonl"), 0600u);

    // With calls/ in place nothing more is copied.
    writeFile(old / "calls" / "b.jsonl", line("b", "2025-01-01T00:00:00.000Z"));
    // The presence of calls/ alone decides: neither the new file b nor the missing profile brings
    // on another copy, so the name stays absent.
    fs::remove(library.folder() / "profile.json");
    EXPECT_EQ(WrenfalLibrary::onThisDevice(base.path()).calls().size(), 1u);
    EXPECT_FALSE(library.name());
}

// The full disk is injected: a small tmpfs, mounted in a mount namespace of this test's own.
TEST(WrenfalLibraryOnThisDevice, AFailedCopyOfTheCallsLeavesNothingAndIsTriedAgainOnAFullDisk) {
    // Gives the process its own mount table and marks all mounts private, so the tmpfs below does
    // not spread to the rest of the system. Without the rights for this, the test is skipped, not
    // failed.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "a private tmpfs needs a mount namespace (root)";
    TestFolder base;
    // 256 KiB holds the big file of 160 KiB once, but two copies would need 320 KiB.
    if (::mount("tmpfs", base.path().c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs";
    const auto old = base.path() / "Wrenfal" / "http---127-0-0-1-4317";
    // These small files may be copied before the big one fails, which would leave a partial calls/
    // if nothing cleaned up.
    for (const std::string id : {"a", "b", "c"}) {
        writeFile(old / "calls" / (id + ".jsonl"), line(id, "2025-01-01T00:00:00.000Z"));
    }
    // Fits once, not twice, so the copy of calls/ fails part way.
    writeFile(old / "calls" / "big.jsonl",
              line("big", "2025-01-01T00:00:00.000Z") + std::string(160 << 10, ' '));
    writeFile(old / "profile.json", R"({"name":"Old"})");
    const auto library = WrenfalLibrary::onThisDevice(base.path());
    // The name is copied on its own, so it arrives even when the calls do not.
    EXPECT_EQ(library.name(), "Old");
    // No calls/ may remain, even a partial one: its presence would count as a finished copy and
    // the rest would never be fetched.
    EXPECT_FALSE(fs::exists(library.folder() / "calls"));
    EXPECT_EQ(std::distance(fs::directory_iterator(library.folder()), fs::directory_iterator()), 2)
        << "the old folder and profile.json, nothing copied half way";

    // With the big file gone the copy fits, and the next start brings over the three small
    // conversations.
    fs::remove(old / "calls" / "big.jsonl");
    EXPECT_EQ(WrenfalLibrary::onThisDevice(base.path()).calls().size(), 3u);
    EXPECT_EQ(mode(library.folder() / "calls"), 0700u);
    ::umount2(base.path().c_str(), MNT_DETACH);
}

TEST(WrenfalLibraryOnThisDevice, WithoutAnOlderLayoutCreatesNothing) {
    TestFolder empty;
    const auto library = WrenfalLibrary::onThisDevice(empty.path());
    EXPECT_FALSE(fs::exists(library.folder()));
}

TEST_F(WrenfalLibraryTest, GardenReadsNameAndCalls) {
    ASSERT_TRUE(library.saveName("Ada"));
    ASSERT_TRUE(library.begin("c", CallFocus::fresh(), opened));
    const auto snapshot = library.garden(true, false, true);
    // Builds the same snapshot from its parts, so garden() must pass the name, the calls and the
    // three flags through unchanged.
    EXPECT_EQ(snapshot, Garden::snapshot("Ada", library.calls(), true, false, true));
    EXPECT_TRUE(snapshot.paused);
}

TEST_F(WrenfalLibraryTest, ExportsAnEmptyLibraryAsAnEmptyArray) {
    EXPECT_EQ(library.exportData(ExportKind::insights).value(), "[]");
    EXPECT_EQ(library.exportData(ExportKind::transcripts).value(), "[]");
}

TEST_F(WrenfalLibraryTest, ExportsExactBytes) {
    // The later conversation is written first, so the export has to sort by time to put a ahead of
    // b.
    ASSERT_TRUE(library.begin("b", CallFocus::fresh(), opened + 1h));
    ASSERT_TRUE(library.append(CallTurn{"L", "user", "a/b", 0, 1.5}, "b"));
    ASSERT_TRUE(library.append(CallTurn{"L", "user", "c", 2, 3}, "b"));
    ASSERT_TRUE(library.append(
        CallReview{
            "R", {InsightEntry{"i", "t", "x/y", std::nullopt}}, std::nullopt, std::nullopt, std::nullopt},
        "b"));
    ASSERT_TRUE(library.begin("a", CallFocus::fresh(), opened));

    // Conversation a has no reviews and is left out of the insights. The transcripts below still
    // list it, with an empty list of turns. Slashes stay plain in both, and no line feed follows
    // the closing bracket.
    EXPECT_EQ(library.exportData(ExportKind::insights).value(), R"([
  {
    "conversation": "b",
    "at": "2025-01-31T09:15:30.250Z",
    "reviews": [
      {
        "at": "R",
        "insights": [
          {
            "id": "i",
            "title": "t",
            "insight": "x/y"
          }
        ]
      }
    ]
  }
])");
    EXPECT_EQ(library.exportData(ExportKind::transcripts).value(), R"([
  {
    "conversation": "a",
    "at": "2025-01-31T08:15:30.250Z",
    "turns": []
  },
  {
    "conversation": "b",
    "at": "2025-01-31T09:15:30.250Z",
    "turns": [
      {
        "live": "L",
        "role": "user",
        "text": "a/b",
        "start": 0,
        "end": 1.5
      },
      {
        "live": "L",
        "role": "user",
        "text": "c",
        "start": 2,
        "end": 3
      }
    ]
  }
])");
}

TEST_F(WrenfalLibraryTest, ExportsTheSameBytesAsOnePrettyPrintedArray) {
    for (int i = 0; i < 3; ++i) {
        const auto id = "c" + std::to_string(i);
        ASSERT_TRUE(library.begin(id, CallFocus::fresh(), opened + minutes(i)));
        ASSERT_TRUE(library.append(CallTurn{"L", "user", "第" + std::to_string(i) + " a/b\n", 0.25, 1}, id));
        ASSERT_TRUE(library.append(
            CallReview{"R",
                       {InsightEntry{"i", "t", "x", std::vector<std::string>{"p"}}},
                       std::vector<CallReview::Topic>{{"p", "P", "root"}},
                       std::vector<CallReview::Edit>{{"e", "p", std::nullopt, std::nullopt, true}},
                       "r"},
            id));
    }
    for (auto kind : {ExportKind::insights, ExportKind::transcripts}) {
        // Builds the expected array as a single document and prints it once, so the export must
        // match its commas and indentation however it puts its text together.
        json::Object whole = json::Object::array();
        for (const auto& call : library.calls()) {
            json::Object entry = json::Object::object();
            // The keys are set in the order they are to be printed, because the writer keeps that
            // order.
            entry["conversation"] = call.conversation;
            entry["at"] = call.at;
            json::Object items = json::Object::array();
            if (kind == ExportKind::insights) {
                // Each call here has a review, so this loop need not leave out calls without one
                // as the export does.
                for (const auto& review : call.reviews)
                    items.push_back(json::encode(review));
                entry["reviews"] = items;
            } else {
                for (const auto& turn : call.turns)
                    items.push_back(json::encode(turn));
                entry["turns"] = items;
            }
            whole.push_back(entry);
        }
        EXPECT_EQ(library.exportData(kind).value(), json::pretty(whole, json::Slashes::plain));
    }
}

TEST(ExportFileName, PerKind) {
    EXPECT_EQ(exportFileName(ExportKind::insights), "wrenfal-insights.json");
    EXPECT_EQ(exportFileName(ExportKind::transcripts), "wrenfal-transcripts.json");
    // With no kind given, the name falls back to a general one.
    EXPECT_EQ(exportFileName(std::nullopt), "wrenfal-export.json");
}

} // namespace
} // namespace wrenfal
