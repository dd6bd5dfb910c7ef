// A library folder is outside input: other programs write into it too. Each
// case here is a folder (or a line) built to hurt, and what reading it or
// writing beside it must still do.
#include "library/conversation_reader.h"
#include "library/library.h"
#include "test_folder.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace wrenfal {
namespace {

using testing::readFile;
using testing::TestFolder;
using testing::writeFile;
namespace fs = std::filesystem;
using namespace std::chrono;

const std::string opening =
    R"({"type":"call","conversation":"abc","at":"2025-01-31T08:15:30.250Z","focus":{"mode":"new"}})";
const std::string turnLine = R"({"type":"turn","live":"L","role":"user","text":"A","start":1,"end":2})";
const std::string endLine = R"({"type":"end","at":"2025-01-31T08:20:00.000Z"})";
const std::string reviewLine = R"({"type":"review","at":"R","insights":[]})";

// `depth` arrays or objects, one inside the other, as a JSON value.
std::string nested(std::size_t depth, bool objects) {
    std::string text;
    text.reserve(depth * (objects ? 6 : 2) + 1);
    for (std::size_t i = 0; i < depth; ++i)
        text += objects ? R"({"a":)" : "[";
    text += "0";
    for (std::size_t i = 0; i < depth; ++i)
        text += objects ? '}' : ']';
    return text;
}

// A line with an extra key holding the nested value, placed where readers skip it.
std::string withExtra(const std::string& line, const std::string& value) {
    return line.substr(0, line.size() - 1) + R"(,"extra":)" + value + "}";
}

// Nesting far deeper than any stack allows: the line is refused as too deep,
// everything else in the file is read. Whatever the depth, no reader recurses.
TEST(HostileLines, DeepNestingIsRefusedLineByLineWithoutRecursing) {
    for (const bool objects : {false, true}) {
        for (const std::size_t depth : {std::size_t{100'000}, std::size_t{1'000'000}}) {
            SCOPED_TRACE((objects ? "objects " : "arrays ") + std::to_string(depth));
            const auto deep = nested(depth, objects);
            const auto text = opening + "\n" + withExtra(turnLine, deep) + "\n" + turnLine + "\n" + endLine +
                              "\n" + withExtra(reviewLine, deep) + "\n" + reviewLine + "\n";
            for (const auto batching :
                 {ConversationReader::Batching::wholeFile, ConversationReader::Batching::lineByLine}) {
                std::vector<SkippedLine> skipped;
                const auto record = ConversationReader(batching).read(text, &skipped);
                ASSERT_TRUE(record);
                EXPECT_EQ(record->turns.size(), 1u);
                EXPECT_EQ(record->reviews.size(), 1u);
                EXPECT_EQ(skipped,
                          (std::vector<SkippedLine>{{2, LineProblem::tooDeep}, {5, LineProblem::tooDeep}}));
            }

            TestFolder base;
            const WrenfalLibrary library(base.path());
            writeFile(base.path() / "profile.json", withExtra(R"({"name":"Ada"})", deep));
            EXPECT_EQ(library.name(), std::nullopt);
        }
    }
}

// The bound sits far above what any line written here holds.
TEST(HostileLines, NestingWithinTheBoundIsStillRead) {
    for (const bool objects : {false, true}) {
        const auto text = opening + "\n" + withExtra(turnLine, nested(990, objects)) + "\n";
        const auto record = CallRecord::fromText(text);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->turns.size(), 1u);
        TestFolder base;
        writeFile(base.path() / "profile.json", withExtra(R"({"name":"Ada"})", nested(990, objects)));
        EXPECT_EQ(WrenfalLibrary(base.path()).name(), "Ada");
    }
}

// Writes never leave the folder through a link in a conversation's place, and
// never wait on a pipe there; a linked calls/ folder (kept in a synced place)
// is still the library's own.
TEST(HostileFolders, WritesRefuseALinkOrAPipeInAConversationsPlace) {
    const auto at = sys_days{2025y / 1 / 31} + 8h;
    const auto writes = [&](const WrenfalLibrary& library) {
        return std::vector<Result<void, LibraryError>>{
            library.begin("abc", CallFocus::fresh(), at),
            library.append(CallTurn{"L", "user", "x", 0, 1}, "abc"),
            library.end("abc", at),
            library.append(CallReview{"R", {}, std::nullopt, std::nullopt, std::nullopt}, "abc"),
        };
    };
    struct Case {
        const char* place;
        bool link; // a link to a file outside, or else a named pipe
    };
    for (const Case& c : {Case{"a link to a file outside", true}, Case{"a named pipe", false}}) {
        SCOPED_TRACE(c.place);
        TestFolder base, outside;
        const WrenfalLibrary library(base.path());
        fs::create_directories(base.path() / "calls");
        const auto target = outside.path() / "abc.jsonl";
        writeFile(target, opening + "\n");
        if (c.link)
            fs::create_symlink(target, base.path() / "calls" / "abc.jsonl");
        else
            ASSERT_EQ(::mkfifo((base.path() / "calls" / "abc.jsonl").c_str(), 0600), 0);
        for (const auto& result : writes(library))
            EXPECT_FALSE(result);
        EXPECT_EQ(readFile(target), opening + "\n");
        EXPECT_TRUE(library.calls().empty());
    }

    TestFolder base, synced;
    fs::create_directory_symlink(synced.path(), base.path() / "calls");
    const WrenfalLibrary library(base.path());
    for (const auto& result : writes(library))
        EXPECT_TRUE(result);
    EXPECT_EQ(library.calls().size(), 1u);
    EXPECT_TRUE(fs::exists(synced.path() / "abc.jsonl"));
}

// A line that is JSON but no object is told apart from one that is no JSON at
// all, whatever the bytes after the text hold.
TEST(HostileLines, ALineIsJsonButNoObjectOrNoJsonAtAll) {
    const std::vector<std::pair<std::string, LineProblem>> cases = {
        {"[1,2]", LineProblem::notObject},  {R"("text")", LineProblem::notObject},
        {"12.5", LineProblem::notObject},   {"true", LineProblem::notObject},
        {"null", LineProblem::notObject},   {"hello", LineProblem::notJson},
        {"1x", LineProblem::notJson},       {"tru", LineProblem::notJson},
        {R"("open)", LineProblem::notJson}, {"[1,", LineProblem::notJson},
        {"[1] 2", LineProblem::notJson},    {"[" + nested(2000, false) + "]", LineProblem::tooDeep},
    };
    for (const auto& [line, problem] : cases) {
        SCOPED_TRACE(line);
        const std::string text = opening + "\n" + line;
        std::string padded = text + std::string(ConversationReader::padding, '"');
        for (const auto batching :
             {ConversationReader::Batching::wholeFile, ConversationReader::Batching::lineByLine}) {
            std::vector<SkippedLine> skipped;
            EXPECT_TRUE(
                ConversationReader(batching).read(padded.data(), text.size(), padded.size(), &skipped));
            EXPECT_EQ(skipped, (std::vector<SkippedLine>{{2, problem}}));
        }
    }
}

} // namespace
} // namespace wrenfal
