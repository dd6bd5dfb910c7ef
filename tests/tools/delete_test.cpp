// `wrenfal-library delete ID` as a user runs it: the real binary over a library in a temporary folder,
// with the home trash under a temporary XDG_DATA_HOME, checked on disk afterwards.
#include "library/library.h"
#include "tool_run.h"

#include <chrono>

namespace wrenfal {
namespace {

// Builds a library through the library's own code at the place where the tool will look for it,
// then runs the tool over it. Each library() call makes a new object, so checks after a run do not
// lean on one made before it.
class DeleteCommandTest : public ToolTest {
protected:
    fs::path dataHome() const { return root() / "data"; }
    WrenfalLibrary library() const { return WrenfalLibrary(dataHome() / "Wrenfal"); }
    fs::path file(const std::string& id) const { return library().folder() / "calls" / (id + ".jsonl"); }

    // A failed assertion here ends only this helper, not the test that called it. With `ended`
    // false the conversation stays open, which the tool refuses to delete.
    void addCall(const std::string& id, bool ended) {
        const auto at = std::chrono::sys_days(std::chrono::year(2024) / 3 / 5);
        ASSERT_TRUE(library().begin(id, CallFocus::fresh(), at).ok());
        ASSERT_TRUE(library().append(CallTurn{"l", "user", "hello", 0, 1}, id).ok());
        if (ended) {
            ASSERT_TRUE(library().end(id, at + std::chrono::minutes(3)).ok());
        }
    }

    // The user's own library (no --folder), as the app keeps it under XDG_DATA_HOME.
    ToolRun remove(const std::string& id) const {
        return run({"delete", id}, {{"XDG_DATA_HOME", dataHome().string()}, {"HOME", root().string()}});
    }
};

TEST_F(DeleteCommandTest, AFinishedConversationGoesToTheTrashAndLeavesTheListing) {
    addCall("done", true);
    addCall("other", true);
    // Taken before the run, because the file must reach the trash byte for byte.
    const std::string bytes = readFile(file("done"));
    const ToolRun result = remove("done");
    ASSERT_EQ(result.status, 0) << result.err;
    // The home trash lies under XDG_DATA_HOME: the file goes to files/, its record to info/ with
    // `.trashinfo` added to the name.
    const fs::path trashed = dataHome() / "Trash" / "files" / "done.jsonl";
    EXPECT_EQ(result.out, "moved conversation done to the trash: " + trashed.string() + "\n");
    EXPECT_EQ(readFile(trashed), bytes);
    const std::string info = readFile(dataHome() / "Trash" / "info" / "done.jsonl.trashinfo");
    // Compared only up to the date, which differs from run to run.
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + file("done").string() + "\nDeletionDate=")) << info;
    EXPECT_FALSE(fs::exists(file("done")));
    const auto calls = library().calls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls.front().conversation, "other");
}

TEST_F(DeleteCommandTest, WhatCannotGoIsSaidOnOneLineAndNothingIsDeleted) {
    addCall("open", false);
    addCall("done", true);
    // `../done` must be answered as an unknown ID, not followed as a path. The last case starts
    // with an ID that could be deleted, so the extra word has to be noticed before anything is
    // moved.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"delete", "open"}, "is not finished"},
        {{"delete", "missing"}, "no conversation \"missing\""},
        {{"delete", "../done"}, "no conversation"},
        {{"delete"}, "delete takes ID"},
        {{"delete", "done", "open"}, "delete takes ID, not \"open\""},
    };
    for (const auto& c : cases) {
        const ToolRun result =
            run(c.args, {{"XDG_DATA_HOME", dataHome().string()}, {"HOME", root().string()}});
        EXPECT_EQ(result.status, 2) << c.says;
        EXPECT_EQ(result.out, "") << c.says;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        // The first newline is also the last character, so the message is exactly one line.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
    EXPECT_TRUE(fs::exists(file("open")));
    EXPECT_TRUE(fs::exists(file("done")));
    EXPECT_FALSE(fs::exists(dataHome() / "Trash" / "info" / "done.jsonl.trashinfo"));
}

} // namespace
} // namespace wrenfal
