// A library folder is outside input: other programs write into it too. Each
// case here is a folder (or a line) built to hurt, and what reading it or
// writing beside it must still do.
#include "library/conversation_reader.h"
#include "library/library.h"
#include "test_folder.h"

#include <gtest/gtest.h>
#include <string>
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
        const auto text = opening + "\n" + withExtra(turnLine, nested(1000, objects)) + "\n";
        const auto record = CallRecord::fromText(text);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->turns.size(), 1u);
        TestFolder base;
        writeFile(base.path() / "profile.json", withExtra(R"({"name":"Ada"})", nested(1000, objects)));
        EXPECT_EQ(WrenfalLibrary(base.path()).name(), "Ada");
    }
}

} // namespace
} // namespace wrenfal
