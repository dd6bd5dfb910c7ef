/*
 * Runs the command-line tool over libraries built on disk and compares its output, error text and
 * exit status with exact expectations. Well-formed libraries are written through the library's own
 * code; damaged ones are written as raw bytes, because that code would not produce them. Across
 * these tests status 0 means done, 1 means that the check found something to report, and 2 means
 * that the request could not be carried out. The last test repeats the main subcommands over
 * extreme folders and limits their time and memory.
 */
#include "library/conversation_reader.h"
#include "library/library.h"
#include "tool_run.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

namespace wrenfal {
namespace {

using namespace std::chrono_literals;

// Adding a day and a time of day in milliseconds keeps the fraction that the expected timestamps
// show.
std::chrono::system_clock::time_point at(std::chrono::sys_days day, std::chrono::milliseconds time) {
    return day + time;
}

constexpr auto jan31 = std::chrono::sys_days{std::chrono::year{2025} / 1 / 31};

// Conversation "b" opened first, continued from "a", ended and reviewed; "a" opened later and unfinished.
void writeTwoConversations(const WrenfalLibrary& library) {
    // The `at` values, not the IDs, set the order: "b" at 08:15 comes before "a" at 09:00. The 250
    // ms shows whether fractions survive the trip to disk and back.
    ASSERT_TRUE(library.begin("b", CallFocus{"continue", "a", "i1"}, at(jan31, 8h + 15min + 30s + 250ms)));
    // The Chinese text and the slash must come out as they are, without JSON escapes.
    ASSERT_TRUE(library.append(CallTurn{"L", "user", "你好 a/b", 0, 1.5}, "b"));
    ASSERT_TRUE(library.end("b", at(jan31, 8h + 20min)));
    // Insight i1 hangs from topic t1, which hangs from the root. The edit then renames t1, so a
    // reader that applies edits shows "Renamed", while one that prints the stored lines still
    // shows "Topic".
    CallReview review{"2025-02-01T00:00:00.000Z",
                      {InsightEntry{"i1", "Idea", "body", std::vector<std::string>{"t1"}}},
                      std::vector<CallReview::Topic>{{"t1", "Topic", "root"}},
                      std::vector<CallReview::Edit>{{"rename", "t1", "Renamed", std::nullopt, std::nullopt}},
                      "note"};
    ASSERT_TRUE(library.append(review, "b"));
    // "a" gets no turn, no end and no insight, so it has a line in the listing but no place in the
    // tree.
    ASSERT_TRUE(library.begin("a", CallFocus::fresh(), at(jan31, 9h)));
}

TEST_F(ToolTest, CallsPrintsOneObjectPerConversationInLibraryOrder) {
    const WrenfalLibrary library(root() / "lib");
    writeTwoConversations(library);
    // A file without an opening line is not a conversation.
    ASSERT_TRUE(
        library.appendLine(R"({"type":"turn","live":"L","role":"user","text":"x","start":0,"end":1})", "c"));

    const ToolRun result = run({"calls", "--folder", library.folder().string()});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Compared as text, so key order and number format count too: 1.5 keeps its fraction and 0 has
    // none. Whole seconds are printed with .000. The unfinished "a" has no endedAt key at all, but
    // does have empty turns and reviews. Nothing is printed for "c".
    EXPECT_EQ(
        result.out,
        R"({"conversation":"b","at":"2025-01-31T08:15:30.250Z","focus":{"mode":"continue","conversation":"a","id":"i1"},)"
        R"("endedAt":"2025-01-31T08:20:00.000Z","turns":[{"live":"L","role":"user","text":"你好 a/b","start":0,"end":1.5}],)"
        R"("reviews":[{"at":"2025-02-01T00:00:00.000Z","insights":[{"id":"i1","title":"Idea","insight":"body","parents":["t1"]}],)"
        R"("topics":[{"id":"t1","title":"Topic","parent":"root"}],"edits":[{"type":"rename","id":"t1","title":"Renamed"}],)"
        R"("reflection":"note"}]})"
        "\n"
        R"({"conversation":"a","at":"2025-01-31T09:00:00.000Z","focus":{"mode":"new"},"turns":[],"reviews":[]})"
        "\n");
}

TEST_F(ToolTest, SnapshotPrintsTheTreeAndTimelineWithTheFlagsOff) {
    const WrenfalLibrary library(root() / "lib");
    writeTwoConversations(library);
    ASSERT_TRUE(library.saveName("Ann/B"));

    // Here the option comes before the subcommand; other tests put it after, and both orders must
    // work.
    const ToolRun result = run({"--folder", library.folder().string(), "snapshot"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The topic carries its new title and, directly under the root, an empty parents list. The
    // insight names t1 both as its parent and in its list. Both nodes take their time from
    // conversation "b", and "a" is missing from the timeline because it has no insights.
    EXPECT_EQ(
        result.out,
        R"({"name":"Ann/B","firstCallAt":"2025-01-31T08:15:30.250Z","nodes":[)"
        R"({"id":"t1","title":"Renamed","parent":"root","parents":[],"at":"2025-01-31T08:15:30.250Z","conversation":"b","topic":true},)"
        R"({"id":"i1","title":"Idea","parent":"t1","parents":["t1"],"at":"2025-01-31T08:15:30.250Z","conversation":"b","topic":false}],)"
        R"("timeline":[{"conversation":"b","at":"2025-01-31T08:15:30.250Z","insights":[{"id":"i1","title":"Idea","insight":"body","parents":["t1"]}],"reflection":"note"}],)"
        R"("configured":false,"busy":false,"paused":true,"reviewing":false,"reviewFailed":false})"
        "\n");
}

TEST_F(ToolTest, LayoutPrintsTheTreesPlacesAndLabelBoxesWithoutADisplay) {
    const WrenfalLibrary library(root() / "lib");
    writeTwoConversations(library);

    const ToolRun result = run({"layout", "--width", "600", "--height", "400.5", "--highlight", "b",
                                "--folder", library.folder().string()},
                               {{"DISPLAY", ""}});

    ASSERT_EQ(result.status, 0) << result.err;
    // An ordered parse keeps the keys as printed, so their order can be checked; a plain
    // nlohmann::json object would sort them.
    const auto layout = nlohmann::ordered_json::parse(result.out);
    std::vector<std::string> keys;
    for (const auto& [key, value] : layout.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"fit", "viewWidth", "viewHeight", "compact", "maxDepth",
                                              "stems", "nodes", "matchedHighlight", "labels"}));
    // The scale times the height in view units must give back the height asked for, here a
    // fraction on purpose.
    EXPECT_EQ(layout["viewHeight"].get<double>() * layout["fit"].get<double>(), 400.5);
    // t1 is one step from the root and i1 two.
    EXPECT_EQ(layout["maxDepth"], 2);
    EXPECT_EQ(layout["matchedHighlight"], true);
    ASSERT_EQ(layout["nodes"].size(), 2u);
    EXPECT_EQ(layout["nodes"][0].begin().key(), "id");
    EXPECT_EQ(layout["nodes"][0]["id"], "t1");
    // The highlight names conversation "b", and the insight that came from it is marked.
    EXPECT_EQ(layout["nodes"][1]["isHighlighted"], true);
    // A label box is a pair of numbers, the second being its height, which the node repeats.
    EXPECT_EQ(layout["nodes"][1]["height"], layout["labels"]["i1"]["normal"][1]);
    EXPECT_EQ(layout["labels"].size(), 2u);
    for (const char* mode : {"normal", "compact", "narrow"}) {
        EXPECT_EQ(layout["labels"]["t1"][mode].size(), 2u) << mode;
    }

    // A word where a number belongs is a wrong argument, not a width of 0.
    const ToolRun bad =
        run({"layout", "--width", "wide", "--height", "1", "--folder", library.folder().string()});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--width needs a number"), std::string::npos);
}

TEST_F(ToolTest, GrowthFromALibraryWithoutConversationsGrowsTheWholeTree) {
    const WrenfalLibrary before(root() / "before");
    // Saving a name makes this a library without conversations. A bare empty folder would not do,
    // since the tool refuses one with status 2.
    ASSERT_TRUE(before.saveName("Ann"));
    const WrenfalLibrary library(root() / "lib");
    writeTwoConversations(library);

    const ToolRun result = run({"growth", "--previous", before.folder().string(), "--width", "800",
                                "--height", "600", "--folder", library.folder().string()});

    ASSERT_EQ(result.status, 0) << result.err;
    const auto growth = nlohmann::ordered_json::parse(result.out);
    // With nothing before it the whole tree counts as new. Only "b" is among the calls, because
    // "a" added no node.
    EXPECT_EQ(growth["growth"],
              nlohmann::ordered_json::parse(R"({"isWhole":true,"calls":["b"],"nodes":["i1","t1"]})"));
    // The branches start one step apart along the tree: t1 at 180, then its child i1 at 180 + 650
    // = 830.
    EXPECT_EQ(
        growth["schedule"],
        nlohmann::ordered_json::parse(
            R"({"step":650,"morphDelay":0,"stems":{},"branches":{"i1":830,"t1":180},"duration":1800})"));

    // Compared with itself a library has not grown, and both parts are then null rather than empty
    // objects.
    const ToolRun same = run({"growth", "--previous", library.folder().string(), "--width", "800", "--height",
                              "600", "--folder", library.folder().string()});
    EXPECT_EQ(same.out, "{\"growth\":null,\"schedule\":null}\n");
}

TEST_F(ToolTest, ExportWritesTheLibrarysBytesToStandardOutputOrAFile) {
    const WrenfalLibrary library(root() / "lib");
    writeTwoConversations(library);
    for (const auto& [word, kind] :
         {std::pair{"insights", ExportKind::insights}, std::pair{"transcripts", ExportKind::transcripts}}) {
        SCOPED_TRACE(word);
        // The library's own export is the yardstick, so this test checks that the tool passes the
        // bytes on unchanged, without even an added newline.
        const std::string expected = library.exportData(kind).value();

        const ToolRun toOutput = run({"export", word, "--folder", library.folder().string()});
        EXPECT_EQ(toOutput.status, 0);
        EXPECT_EQ(toOutput.err, "");
        EXPECT_EQ(toOutput.out, expected);

        const fs::path file = root() / (std::string(word) + ".json");
        // This run also covers the `--folder=PATH` form. With a file named, standard output must
        // stay empty.
        const ToolRun toFile = run({"export", word, file.string(), "--folder=" + library.folder().string()});
        EXPECT_EQ(toFile.status, 0);
        EXPECT_EQ(toFile.out, "");
        EXPECT_EQ(readFile(file), expected);
    }
}

TEST_F(ToolTest, CheckOfACleanLibraryPrintsOneSummaryLine) {
    const WrenfalLibrary library(root() / "lib");
    writeTwoConversations(library);
    ASSERT_TRUE(library.saveName("Ann"));

    const ToolRun result = run({"check", "--folder", library.folder().string()});

    EXPECT_EQ(result.status, 0);
    // The unfinished conversation counts as well, and being unfinished is not a problem to report.
    EXPECT_EQ(result.out, library.folder().string() + ": every file and line is read (2 conversations)\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(ToolTest, CheckNamesEverySkippedFileAndLineWithItsNumberAndReason) {
    const fs::path folder = root() / "lib";
    const std::string a = (folder / "calls" / "a.jsonl").string();
    const std::string c = (folder / "calls" / "c.jsonl").string();
    const std::string profile = (folder / "profile.json").string();
    writeFile(
        a,
        R"({"type":"call","conversation":"a","at":"2025-01-31T09:00:00.000Z","focus":{"mode":"new"}})"
        "\n"
        R"({"type":"turn","live":"L"})"
        "\n"
        "\n"
        R"({"type":"turn",})"
        "\n"
        R"({"type":"mystery"})"
        "\n"
        R"({"type":"call","conversation":"z","at":"2025-01-31T09:00:00.000Z"})"
        "\n"
        "{\"type\":\"turn\",\"live\":\"L\",\"role\":\"user\",\"text\":\"\xe5\x8d\",\"start\":0,\"end\":1}\n"
        R"({"type":"focus","focus":{"id":"x"}})"
        "\n"
        R"([1,2])"
        "\n"
        R"({"type":"turn","live":"L","role":"user","text":"cut off)");
    // The turn itself is sound, but without an opening line the file is no conversation, so it is
    // named as a whole, without a line number.
    writeFile(c, R"({"type":"turn","live":"L","role":"user","text":"x","start":0,"end":1})"
                 "\n");
    // Only names ending in .jsonl are conversations; this one must not appear in the report.
    writeFile(folder / "calls" / "ignored.json", "not json\n");
    writeFile(profile, "{\"name\":");

    const ToolRun result = run({"check", "--folder", folder.string()});

    // The reason comes from the library's describe(), so a change of wording there needs no change
    // here; what this test fixes is which problem each line is given.
    auto line = [](const std::string& file, int number, LineProblem problem) {
        return file + ":" + std::to_string(number) + ": " + std::string(describe(problem)) + "\n";
    };
    // Problems found are the check's result, so they go to standard output with status 1, and
    // standard error stays empty.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    // The profile comes first, then the conversations by file name, each with its lines in order.
    EXPECT_EQ(result.out, profile + ": not a readable profile\n" + line(a, 2, LineProblem::badTurn) +
                              line(a, 4, LineProblem::notJson) + line(a, 5, LineProblem::unknownType) +
                              line(a, 6, LineProblem::extraOpening) + line(a, 7, LineProblem::invalidUtf8) +
                              line(a, 8, LineProblem::badHead) + line(a, 9, LineProblem::notObject) +
                              line(a, 10, LineProblem::notJson) + c +
                              ": no usable opening line, so the conversation is not listed\n");
}

TEST_F(ToolTest, CheckReportsAConversationFileThatCannotBeRead) {
    const fs::path folder = root() / "lib";
    // A folder in the file's place fails for every user, whereas withdrawn read permission would
    // not stop root.
    fs::create_directories(folder / "calls" / "d.jsonl"); // a folder where a file must be

    const ToolRun result = run({"check", "--folder", folder.string()});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, (folder / "calls" / "d.jsonl").string() +
                              ": not a regular file (a link, a folder or a pipe), so it is not listed\n");
}

TEST_F(ToolTest, WrongArgumentsAndFoldersGiveOneLineOnStandardErrorAndStatus2) {
    const fs::path library = root() / "lib";
    // The library is a good one, so a case that uses it can fail only by its arguments.
    writeTwoConversations(WrenfalLibrary(library));
    writeFile(root() / "plain-file", "x");
    fs::create_directories(root() / "empty");
    const std::string lib = library.string();
    // The cases cover a missing or unknown subcommand, words too many or too few, an output file
    // in a folder that does not exist, an unknown or repeated option, an option without its value,
    // and folders that are missing, empty or not folders.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--folder", lib},
        {"--folder", lib, "frobnicate"},
        {"--folder", lib, "calls", "extra"},
        {"--folder", lib, "snapshot", "extra"},
        {"--folder", lib, "check", "extra"},
        {"--folder", lib, "export"},
        {"--folder", lib, "export", "everything"},
        {"--folder", lib, "export", "insights", "a.json", "b.json"},
        {"--folder", lib, "export", "insights", (root() / "missing" / "out.json").string()},
        {"--folder", lib, "--verbose", "calls"},
        {"--folder", lib, "--folder", lib, "calls"},
        {"calls", "--folder"},
        {"calls", "--folder="},
        {"--folder", (root() / "missing").string(), "calls"},
        {"--folder", (root() / "plain-file").string(), "calls"},
        {"--folder", (root() / "empty").string(), "calls"},
        {"calls"}, // no HOME and no XDG_DATA_HOME
    };
    for (const auto& args : cases) {
        // The words are joined for the trace, since the cases have no names of their own.
        std::string shown;
        for (const auto& word : args) {
            shown += word + " ";
        }
        SCOPED_TRACE(shown);
        const ToolRun result = run(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // Must come before the one-line check below: for an empty text both find() and size() - 1
        // give the largest size_t, and that comparison would pass.
        ASSERT_FALSE(result.err.empty());
        EXPECT_TRUE(result.err.starts_with("wrenfal-library: ")) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
}

TEST_F(ToolTest, DefaultFolderIsTheUsersOwnAfterTheOneTimeCopy) {
    const fs::path data = root() / "data", home = root() / "home";
    writeTwoConversations(WrenfalLibrary(data / "Wrenfal"));
    // The older layout kept a library one level deeper, in a folder named after the service's
    // address.
    writeTwoConversations(WrenfalLibrary(home / ".local" / "share" / "Wrenfal" / "http---127-0-0-1-4317"));
    // The tool prints one object per line, so counting newlines counts conversations.
    auto conversations = [](const ToolRun& result) {
        EXPECT_EQ(result.status, 0) << result.err;
        return std::count(result.out.begin(), result.out.end(), '\n');
    };

    EXPECT_EQ(conversations(run({"calls"}, {{"XDG_DATA_HOME", data.string()}, {"HOME", home.string()}})), 2);
    // A relative XDG_DATA_HOME is not used; the older layout under HOME is copied over and read.
    EXPECT_EQ(conversations(run({"calls"}, {{"XDG_DATA_HOME", "relative"}, {"HOME", home.string()}})), 2);
    // The copy is left in the new place, directly under Wrenfal, as well as being read.
    EXPECT_TRUE(fs::exists(home / ".local" / "share" / "Wrenfal" / "calls" / "b.jsonl"));

    // With neither a new nor an old library the tool must say where it looked rather than list
    // nothing with status 0.
    const ToolRun missing = run({"calls"}, {{"HOME", (root() / "nobody").string()}});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "wrenfal-library: no library folder at " +
                               (root() / "nobody" / ".local" / "share" / "Wrenfal").string() + "\n");
}

TEST_F(ToolTest, HelpListsEverySubcommand) {
    const ToolRun result = run({"--help"});
    EXPECT_EQ(result.status, 0);
    for (const char* name : {"calls", "snapshot", "export insights|transcripts [FILE]", "check"}) {
        // The newline and two spaces before the name, and the space after it, match an entry of
        // the list and not the same word inside a sentence.
        EXPECT_NE(result.out.find(std::string("\n  ") + name + " "), std::string::npos) << name;
    }
}

// Bytes of every file below `folder`, as stored (a link counts as itself, not what it names).
std::uintmax_t bytesBelow(const fs::path& folder, bool onDisk = false) {
    std::uintmax_t total = 0;
    std::error_code error;
    // A missing folder gives 0, and the first error ends the walk with the total so far. The
    // iterator does not enter folders through links, so a link back to a parent cannot make it run
    // forever.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat status {};
        if (::lstat(it->path().c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            // st_blocks counts units of 512 bytes that are really stored, so a sparse file adds
            // its full length to one total and next to nothing to the other.
            total += onDisk ? std::uintmax_t(status.st_blocks) * 512 : std::uintmax_t(status.st_size);
        }
    }
    return total;
}

// A complete finished conversation in three lines: opening, one turn, end.
std::string conversation(const std::string& id) {
    return R"({"type":"call","conversation":")" + id +
           R"(","at":"2025-01-31T08:15:30.250Z","focus":{"mode":"new"}})"
           "\n"
           R"({"type":"turn","live":"L","role":"user","text":"A","start":1,"end":2})"
           "\n"
           R"({"type":"end","at":"2025-01-31T08:20:00.000Z"})"
           "\n";
}

// Depth 2 gives [[0]] or {"a":{"a":0}}. Built in loops, so even a million levels take no stack
// here.
std::string nested(std::size_t depth, bool objects) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += objects ? R"({"a":)" : "[";
    }
    text += "0";
    text.append(depth, objects ? '}' : ']');
    return text;
}

// Growing the file adds a hole that reads as zero bytes but takes no disk space. `size` must be
// larger than the head, or the head itself would be cut.
void makeSparse(const fs::path& path, const std::string& head, std::uintmax_t size) {
    writeFile(path, head);
    fs::resize_file(path, size);
}

// Folders built to hurt, as sync tools, backups, editors and other programs leave them. Every
// subcommand reads each within its figures: its usual exit status (no crash), under 10 s, under
// 200 MiB of peak memory, not one byte changed outside the folder, and the conversations it lists.
TEST_F(ToolTest, HostileFoldersKeepTheirFigures) {
    struct Case {
        const char* folder;
        std::function<void(const fs::path& library, const fs::path& outside)> make;
        long listed;
        bool oldLayout = false; // built under the older layout, read through the default folder
    };
    // Returns a maker for a million nested levels in an extra field, put both in a conversation
    // line and in the profile. A reader that calls itself once per level would run out of stack.
    // Any kind other than "turn" gives a review line.
    const auto deep = [](bool objects, const char* kind) {
        return [=](const fs::path& library, const fs::path&) {
            // Ends with the brace that closes the object, so the texts it is added to are left
            // open: `{"name":"Ada"` becomes `{"name":"Ada","extra":...}`.
            const std::string extra = R"(,"extra":)" + nested(1'000'000, objects) + "}";
            std::string text = conversation("abc");
            if (std::string_view(kind) == "turn") {
                text +=
                    R"({"type":"turn","live":"L","role":"user","text":"B","start":3,"end":4)" + extra + "\n";
            } else {
                text += R"({"type":"review","at":"R","insights":[])" + extra + "\n";
            }
            writeFile(library / "calls" / "abc.jsonl", text);
            writeFile(library / "profile.json", R"({"name":"Ada")" + extra);
        };
    };
    const std::vector<Case> cases = {
        {"1,000,000 arrays deep in a turn line and the profile", deep(false, "turn"), 1},
        {"1,000,000 objects deep in a review line and the profile", deep(true, "review"), 1},
        {"a backup copy beside the conversation",
         [](const fs::path& library, const fs::path&) {
             writeFile(library / "calls" / "abc.jsonl", conversation("abc"));
             // The copy's opening line still names "abc", which does not match its file name, so
             // the conversation is listed once and not twice.
             writeFile(library / "calls" / "abc copy.jsonl", conversation("abc"));
         },
         1},
        {"a file whose opening line names another conversation",
         [](const fs::path& library, const fs::path&) {
             writeFile(library / "calls" / "abc.jsonl", conversation("abc"));
             writeFile(library / "calls" / "xyz.jsonl", conversation("abc"));
         },
         1},
        {"a conversation that is a link to a file outside",
         [](const fs::path& library, const fs::path& outside) {
             writeFile(outside / "secret.jsonl", conversation("abc"));
             fs::create_directories(library / "calls");
             // Listed would be 1 if the link were followed; the expected 0 means that content from
             // outside does not show up.
             fs::create_symlink(outside / "secret.jsonl", library / "calls" / "abc.jsonl");
         },
         0},
        {"a named pipe among the conversations",
         [](const fs::path& library, const fs::path&) {
             writeFile(library / "calls" / "abc.jsonl", conversation("abc"));
             // Opening a pipe to read waits for a writer, and none comes. A tool that tried would
             // hang until run() kills it and would fail on both status and time.
             ASSERT_EQ(::mkfifo((library / "calls" / "pipe.jsonl").c_str(), 0600), 0);
         },
         1},
        {"a 100 GB sparse conversation",
         [](const fs::path& library, const fs::path&) {
             // 100 << 30 is about 107 billion bytes, far beyond the memory limit, so neither the
             // file nor the zeros after its last newline can be held whole. The three good lines
             // at the start still count.
             makeSparse(library / "calls" / "abc.jsonl", conversation("abc"), std::uintmax_t{100} << 30);
         },
         1},
        {"a 300 MB line",
         [](const fs::path& library, const fs::path&) {
             // Written a piece at a time: a child's peak memory counts this process's too.
             const fs::path path = library / "calls" / "abc.jsonl";
             writeFile(path, conversation("abc"));
             std::ofstream file(path, std::ios::binary | std::ios::app);
             const std::string piece(1u << 20, '[');
             for (int i = 0; i < 300; ++i) {
                 file << piece;
             }
             // Follows the 300 MiB line with good lines, which the tool reaches only by getting
             // past it. Their opening repeats "abc", so the count stays 1.
             file << "\n" << conversation("abc");
         },
         1},
        {"an 8 GB sparse profile",
         [](const fs::path& library, const fs::path&) {
             writeFile(library / "calls" / "abc.jsonl", conversation("abc"));
             // Unreadable as a profile, yet the conversation beside it must still be listed.
             makeSparse(library / "profile.json", R"({"name":"Ada"})", std::uintmax_t{8} << 30);
         },
         1},
        {"an older layout with links out, a link loop and a sparse file",
         [](const fs::path& old, const fs::path& outside) {
             writeFile(old / "calls" / "abc.jsonl", conversation("abc"));
             // Sparse but a regular file, so it belongs to the library and is the second
             // conversation listed.
             makeSparse(old / "calls" / "big.jsonl", conversation("big"), std::uintmax_t{2} << 30);
             makeSparse(outside / "folder" / "huge.jsonl", conversation("huge"), std::uintmax_t{1} << 30);
             writeFile(outside / "passwd", "root:x:0:0::/root:/bin/sh\n");
             // These links lead to a folder outside, to a file outside, to the link itself and
             // back to the folder that holds it. Following the last two would never end, and
             // following the first two would bring in foreign content.
             fs::create_directory_symlink(outside / "folder", old / "calls" / "folder");
             fs::create_symlink(outside / "passwd", old / "calls" / "passwd.jsonl");
             fs::create_symlink(old / "calls" / "loop.jsonl", old / "calls" / "loop.jsonl");
             fs::create_directory_symlink(old / "calls", old / "calls" / "again");
             writeFile(old / "profile.json", R"({"name":"Old"})");
         },
         2, true},
    };
    // Status 1 for the check is part of the expectation: each of these folders holds something it
    // must name. The commands run in this order over the same folder, so with the older layout
    // `calls` is the first to meet it.
    const std::vector<std::pair<std::vector<std::string>, int>> commands = {
        {{"calls"}, 0}, {{"snapshot"}, 0}, {{"export", "transcripts"}, 0}, {{"check"}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path home = root() / "home", outside = root() / "outside";
        // No --folder is given and run() drops XDG_DATA_HOME, so the tool has to arrive here
        // through HOME.
        const fs::path library = home / ".local" / "share" / "Wrenfal";
        fs::create_directories(outside);
        c.make(c.oldLayout ? library / "http---127-0-0-1-4317" : library, outside);
        const auto outsideBefore = bytesBelow(outside);
        // The older layout lies below this folder, so its own blocks are counted now and
        // subtracted later.
        const std::uintmax_t onDiskBefore = bytesBelow(library, true);
        for (const auto& [args, status] : commands) {
            SCOPED_TRACE(args.front());
            const ToolRun result = run(args, {{"HOME", home.string()}});
            EXPECT_EQ(result.status, status) << result.err;
            // Well under the 30 seconds after which run() kills the tool, so a hang fails here as
            // well as by its status.
            EXPECT_LT(result.seconds, 10.0);
            EXPECT_LT(result.peakMiB, 200.0);
            // Compares total lengths: a file outside that was added, removed, cut or extended
            // shows up.
            EXPECT_EQ(bytesBelow(outside), outsideBefore);
            if (args.front() == "calls") {
                EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), c.listed);
            }
        }
        // The difference is unsigned, so a folder that had shrunk would give a huge number and
        // fail too.
        if (c.oldLayout) {
            // What was copied is the two regular files, holes kept: not the 3 GB they and the links claim.
            EXPECT_LT(bytesBelow(library, true) - onDiskBefore, std::uintmax_t{1} << 20);
            std::vector<std::string> copied;
            for (const auto& entry : fs::directory_iterator(library / "calls")) {
                copied.push_back(entry.path().filename().string());
            }
            // A directory is read in no particular order, so the names are sorted before they are
            // compared.
            std::sort(copied.begin(), copied.end());
            EXPECT_EQ(copied, (std::vector<std::string>{"abc.jsonl", "big.jsonl"}));
        }
        // The next case needs empty folders, and the written files are large. remove_all() deletes
        // a link itself and not what it points to.
        fs::remove_all(home);
        fs::remove_all(outside);
    }
}

} // namespace
} // namespace wrenfal
