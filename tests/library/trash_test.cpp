// Moving a conversation to the trash, checked on disk: the home trash in a temporary folder, and the
// trash at the top of another file system (a private tmpfs) when the home trash is not on it.

#include "library/library.h"
#include "library/trash.h"
#include "private_tmpfs.h"
#include "test_folder.h"

#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace wrenfal {
namespace {

namespace fs = std::filesystem;
using testing::PrivateTmpfs;
using testing::readFile;
using testing::TestFolder;
using testing::writeFile;

// Most tests here put a conversation in a library inside a temporary folder, call moveToTrash and
// read the disk back: the moved bytes, the info text, the directory mode and what stayed behind.
// The first two check path encoding and the choice of home trash without a library. The fixtures
// build a new WrenfalLibrary for every call, so steps share state only through files. TopTrashTest
// reuses HomeTrashTest's folder and mounts its disk inside it, which leaves the home trash on the
// outer file system. One fixed time serves every deletion, so the expected DeletionDate can be
// computed.
const auto deletedAt = std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + std::chrono::hours(9);

// The text carries no zone offset, so it is built in whatever zone the test runs in: 09:00 UTC on
// 5 March 2024 gives 2024-03-05T10:00:00 one hour east of UTC.
std::string localDate(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    // strftime returns the count of characters written, here 19, which becomes the string's
    // length.
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local));
}

// Tests compare the whole info file with this text, so key order and the final newline count too.
// The path must come already encoded.
std::string infoFor(const std::string& path) {
    return "[Trash Info]\nPath=" + path + "\nDeletionDate=" + localDate(deletedAt) + "\n";
}

TEST(TrashTest, PathsArePercentEncodedAsInAddresses) {
    // Encoding goes byte by byte: the three UTF-8 bytes E6 96 87 become three escapes. Slashes
    // stay as separators, and a literal % becomes %25 so that decoding gives back the same path.
    const std::pair<std::string, std::string> cases[] = {
        {"/home/ada/calls/a-b_c.jsonl", "/home/ada/calls/a-b_c.jsonl"},
        {"/home/my lib/100%/x~y", "/home/my%20lib/100%25/x~y"},
        {"/d/\xE6\x96\x87#?", "/d/%E6%96%87%23%3F"},
    };
    for (const auto& [path, encoded] : cases)
        EXPECT_EQ(trash::percentEncoded(path), encoded) << path;
}

TEST(TrashTest, HomeTrashFollowsXdgDataHomeThenHome) {
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const char* savedHome = std::getenv("HOME");
    // The values are copied because setenv may invalidate what getenv returned. Afterwards the old
    // pointers are only compared with null, to tell an unset variable from an empty one.
    const std::string data = savedData ? savedData : "";
    const std::string home = savedHome ? savedHome : "";
    ::setenv("XDG_DATA_HOME", "/x/data", 1);
    ::setenv("HOME", "/h", 1);
    EXPECT_EQ(trash::homeTrash(), fs::path("/x/data/Trash"));
    ::setenv("XDG_DATA_HOME", "relative", 1);
    // A relative XDG_DATA_HOME counts as unset, so the answer falls back to HOME.
    EXPECT_EQ(trash::homeTrash(), fs::path("/h/.local/share/Trash"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(trash::homeTrash(), fs::path("/h/.local/share/Trash"));
    ::unsetenv("HOME");
    EXPECT_EQ(trash::homeTrash(), std::nullopt);
    // The checks above are EXPECTs, which do not return early, so this restore runs even after one
    // fails. A variable that was unset is unset again, not left empty.
    savedData ? (void)::setenv("XDG_DATA_HOME", data.c_str(), 1) : (void)::unsetenv("XDG_DATA_HOME");
    savedHome ? (void)::setenv("HOME", home.c_str(), 1) : (void)::unsetenv("HOME");
}

// A library and a home trash on one file system, as $XDG_DATA_HOME/Wrenfal and $XDG_DATA_HOME/Trash are.
class HomeTrashTest : public ::testing::Test {
protected:
    // The space here and the non-ASCII letter in the library's name make every recorded Path need
    // escapes.
    fs::path dataHome() const { return folder.path() / "data home"; }
    fs::path homeTrash() const { return dataHome() / "Trash"; }
    WrenfalLibrary library() const { return WrenfalLibrary(dataHome() / "Wrenfal \xE6\x96\x87"); }
    fs::path file(const std::string& id) const { return library().folder() / "calls" / (id + ".jsonl"); }

    // Returns the file's bytes before any move, for comparison afterwards. EXPECT is used because
    // ASSERT cannot return from a function that yields a value.
    std::string addCall(const std::string& id, const std::string& text = "hello") {
        EXPECT_TRUE(library().begin(id, CallFocus::fresh(), deletedAt).ok());
        EXPECT_TRUE(library().append(CallTurn{"l", "user", text, 0, 1}, id).ok());
        return readFile(file(id));
    }

    TestFolder folder;
};

TEST_F(HomeTrashTest, TheFileMovesToTheHomeTrashWithItsInfo) {
    const std::string bytes = addCall("a");
    addCall("b");
    // Nothing has made the trash folder yet, so this call has to create it along with files and
    // info.
    const auto trashed = library().moveToTrash("a", homeTrash(), deletedAt);
    ASSERT_TRUE(trashed.ok()) << describe(trashed.error());
    EXPECT_EQ(trashed.value(), (TrashedFile{homeTrash(), homeTrash() / "files" / "a.jsonl",
                                            homeTrash() / "info" / "a.jsonl.trashinfo"}));
    EXPECT_FALSE(fs::exists(file("a")));
    EXPECT_EQ(readFile(homeTrash() / "files" / "a.jsonl"), bytes);
    EXPECT_EQ(readFile(homeTrash() / "info" / "a.jsonl.trashinfo"),
              infoFor(trash::percentEncoded(file("a").string())));
    // infoFor was given percentEncoded's own output, so this pattern spells the escapes out to
    // check them independently.
    EXPECT_TRUE(std::regex_search(readFile(homeTrash() / "info" / "a.jsonl.trashinfo"),
                                  std::regex("Path=/.*/data%20home/Wrenfal%20%E6%96%87/calls/a\\.jsonl\n")));
    struct stat status {};
    ASSERT_EQ(::stat(homeTrash().c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(status.st_mode & 0777, 0700U) << "a trash made here is private";
    // The rest of the library is as it was, and no longer lists the trashed one.
    const auto calls = library().calls();
    // An ASSERT, since front() on an empty list would be undefined.
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls.front().conversation, "b");
}

TEST_F(HomeTrashTest, ANameTakenInTheTrashGetsAnotherOne) {
    // Trashed before: one with its info file, one whose info file is gone.
    writeFile(homeTrash() / "files" / "a.jsonl", "older");
    writeFile(homeTrash() / "info" / "a.jsonl.trashinfo", "[Trash Info]\n");
    // The name a is taken by both file and info, a.2 by a file alone. Looking only at info files
    // would pick a.2 and overwrite the stray, so the expected name is a.3.
    writeFile(homeTrash() / "files" / "a.2.jsonl", "stray");
    const std::string bytes = addCall("a");
    const auto trashed = library().moveToTrash("a", homeTrash(), deletedAt);
    ASSERT_TRUE(trashed.ok()) << describe(trashed.error());
    EXPECT_EQ(trashed.value().file, homeTrash() / "files" / "a.3.jsonl");
    EXPECT_EQ(readFile(homeTrash() / "files" / "a.3.jsonl"), bytes);
    EXPECT_EQ(readFile(homeTrash() / "files" / "a.jsonl"), "older");
    EXPECT_EQ(readFile(homeTrash() / "files" / "a.2.jsonl"), "stray");
    EXPECT_FALSE(fs::exists(homeTrash() / "info" / "a.2.jsonl.trashinfo"))
        << "a name given up leaves no info";
    EXPECT_EQ(readFile(homeTrash() / "info" / "a.3.jsonl.trashinfo"),
              infoFor(trash::percentEncoded(file("a").string())));
}

TEST_F(HomeTrashTest, WhatIsNotAConversationFileIsLeftAlone) {
    addCall("kept");
    fs::create_directories(library().folder() / "calls" / "folder.jsonl");
    // The link points at a real conversation, so a check that followed links would accept it. The
    // entry itself has to be examined.
    fs::create_symlink(file("kept"), library().folder() / "calls" / "link.jsonl");
    const struct {
        const char* id;
        TrashError::Kind kind;
    } cases[] = {
        {"missing", TrashError::Kind::notFound},
        {"../kept", TrashError::Kind::notFound},
        {"folder", TrashError::Kind::notRegular},
        {"link", TrashError::Kind::notRegular},
    };
    for (const auto& c : cases) {
        const auto trashed = library().moveToTrash(c.id, homeTrash(), deletedAt);
        ASSERT_FALSE(trashed.ok()) << c.id;
        EXPECT_EQ(trashed.error().kind, c.kind) << c.id << ": " << describe(trashed.error());
    }
    EXPECT_TRUE(fs::is_directory(library().folder() / "calls" / "folder.jsonl"));
    EXPECT_TRUE(fs::is_symlink(library().folder() / "calls" / "link.jsonl"));
    EXPECT_TRUE(fs::exists(file("kept")));
    // Each refusal has to come before any trash folder is created.
    EXPECT_FALSE(fs::exists(homeTrash() / "info")) << "nothing trashed, no trash made";
}

// The library on a file system of its own: the home trash is elsewhere, so the file goes to the trash
// at the top of the library's file system.
class TopTrashTest : public HomeTrashTest {
protected:
    // A skip in SetUp also keeps the test body from running, so the tests below can rely on a
    // mounted disk.
    void SetUp() override {
        disk = std::make_unique<PrivateTmpfs>(top(), 1 << 20);
        if (!disk->ok())
            GTEST_SKIP() << disk->why();
    }
    // The mount point is a sibling of dataHome(), not its parent, which puts the home trash on a
    // different file system from the library.
    fs::path top() const { return folder.path() / "disk"; }
    WrenfalLibrary onDisk() const { return WrenfalLibrary(top() / "lib"); }
    // For user id 1000 this is .Trash-1000 at the top of the disk.
    fs::path own() const { return top() / (".Trash-" + std::to_string(::getuid())); }

    // A member of the derived class is destroyed before those of its base, so the disk goes before
    // the folder that holds its mount point.
    std::unique_ptr<PrivateTmpfs> disk;
};

TEST_F(TopTrashTest, TheFileGoesToItsFileSystemsOwnTrashWithARelativePath) {
    ASSERT_TRUE(onDisk().begin("a", CallFocus::fresh(), deletedAt).ok());
    const std::string bytes = readFile(top() / "lib" / "calls" / "a.jsonl");
    const auto trashed = onDisk().moveToTrash("a", homeTrash(), deletedAt);
    ASSERT_TRUE(trashed.ok()) << describe(trashed.error());
    EXPECT_EQ(trashed.value().trash, own());
    EXPECT_EQ(readFile(own() / "files" / "a.jsonl"), bytes);
    // The path is relative to the top of the file system, without a leading slash, so it stays
    // true if the disk is mounted elsewhere.
    EXPECT_EQ(readFile(own() / "info" / "a.jsonl.trashinfo"), infoFor("lib/calls/a.jsonl"));
    EXPECT_FALSE(fs::exists(top() / "lib" / "calls" / "a.jsonl"));
    EXPECT_FALSE(fs::exists(homeTrash())) << "never copied across file systems";
    struct stat status {};
    ASSERT_EQ(::stat(own().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700U);
}

TEST_F(TopTrashTest, TheAdministratorsStickyTrashComesFirstAndAnUnsafeOneIsPassedOver) {
    const fs::path shared = top() / ".Trash";
    fs::create_directories(shared);
    struct Case {
        const char* name;
        mode_t mode;
        fs::path expected;
    };
    // The order matters: the first round leaves own() in place, so the second shows that a sticky
    // .Trash wins even over an existing trash of the user's own. The two rounds use different
    // trashes, so the name a.jsonl is free in both.
    for (const Case& c :
         {Case{"not sticky", 0777, own()}, Case{"sticky", 01777, shared / std::to_string(::getuid())}}) {
        // chmod sets the exact mode, which the umask would otherwise narrow at creation.
        ASSERT_EQ(::chmod(shared.c_str(), c.mode), 0);
        // The id can be begun again because the previous round moved its file away.
        ASSERT_TRUE(onDisk().begin("a", CallFocus::fresh(), deletedAt).ok());
        const auto trashed = onDisk().moveToTrash("a", homeTrash(), deletedAt);
        ASSERT_TRUE(trashed.ok()) << c.name << ": " << describe(trashed.error());
        EXPECT_EQ(trashed.value().trash, c.expected) << c.name;
        EXPECT_TRUE(fs::exists(c.expected / "files" / "a.jsonl")) << c.name;
    }
}

TEST_F(TopTrashTest, WithoutAUsableTrashNothingIsDeleted) {
    // A regular file at this path keeps the directory from being made, and there is no .Trash
    // either, so no place on this disk is left.
    writeFile(own(), "a file where the trash would be");
    ASSERT_TRUE(onDisk().begin("a", CallFocus::fresh(), deletedAt).ok());
    const std::string bytes = readFile(top() / "lib" / "calls" / "a.jsonl");
    const auto trashed = onDisk().moveToTrash("a", homeTrash(), deletedAt);
    ASSERT_FALSE(trashed.ok());
    EXPECT_EQ(trashed.error().kind, TrashError::Kind::noTrashOnDisk) << describe(trashed.error());
    // The message has to tell the user that the conversation is still there, which the next check
    // confirms byte for byte.
    EXPECT_NE(describe(trashed.error()).find("nothing was deleted"), std::string::npos);
    EXPECT_EQ(readFile(top() / "lib" / "calls" / "a.jsonl"), bytes);
    EXPECT_FALSE(fs::exists(homeTrash()));
}

} // namespace
} // namespace wrenfal
