/*
 * These tests feed conversation texts, one JSON object to a line, to the readers and compare the
 * records that come out. CallRecord::fromText, ConversationReader::read and the file functions get
 * the same kind of text, built from a shared opening line and two turn lines, and the expected
 * records come from the helpers turn() and bare(). Reading is tolerant: a line that can't be used
 * is dropped and can be reported with its number and reason, while the lines around it still
 * count. Generated texts hold the two batching modes, and the summary and the full record, to the
 * same results. The last tests check what is derived from records already read: merged dialogue,
 * state, display text and timestamps.
 */
#include "library/conversation_reader.h"
#include "library/records.h"
#include "library/timestamp.h"
#include "test_folder.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace wrenfal {
namespace {

using namespace std::string_literals;

// Holds no line feed of its own, so tests add one where they need it. It must end in its closing
// brace, because one case below cuts off that last character to add a further key.
const std::string opening =
    R"({"type":"call","conversation":"c1","at":"2025-01-31T08:15:30.250Z","focus":{"mode":"new"}})";
const std::string turnA = R"({"type":"turn","live":"L","role":"user","text":"A","start":1,"end":2})";
// The end of 4.5 also shows that times are read as fractions, not as whole numbers. No value here
// holds a comma or a brace, which the test that takes out one field at a time relies on.
const std::string turnB = R"({"type":"turn","live":"L","role":"user","text":"B","start":3,"end":4.5})";

// The arguments follow the field order of CallTurn: start comes before end, and since both are
// doubles, swapping them would still compile.
CallTurn turn(std::string live, std::string role, std::string text, double start, double end) {
    return CallTurn{std::move(live), std::move(role), std::move(text), start, end};
}

TEST(CallRecordFromText, ReadsAWholeConversation) {
    const auto text =
        opening + "\n" + turnA + "\n" + R"({"type":"end","at":"2025-01-31T08:20:00.000Z"})" + "\n" +
        R"({"type":"review","at":"2025-01-31T08:21:00.000Z","insights":[{"id":"i1","title":"T","insight":"B","parents":[]}],"topics":[{"id":"t","title":"Tt","parent":"root"}],"edits":[{"type":"rename","id":"t","title":"N","pruned":false}],"reflection":"R"})" +
        "\n";
    const auto record = CallRecord::fromText(text);
    ASSERT_TRUE(record);
    // An empty "parents" list is expected as an empty vector, not as an absent one. The edit line
    // gives no value for the fourth field, so that one is nullopt, while "pruned":false is a
    // present false.
    const CallReview review{"2025-01-31T08:21:00.000Z",
                            {InsightEntry{"i1", "T", "B", std::vector<std::string>{}}},
                            std::vector<CallReview::Topic>{{"t", "Tt", "root"}},
                            std::vector<CallReview::Edit>{{"rename", "t", "N", std::nullopt, false}},
                            "R"};
    EXPECT_EQ(*record, (CallRecord{"c1",
                                   "2025-01-31T08:15:30.250Z",
                                   CallFocus::fresh(),
                                   "2025-01-31T08:20:00.000Z",
                                   {turn("L", "user", "A", 1, 2)},
                                   {review}}));
}

// One text and the record it must give. An expected nullopt means that the text as a whole yields
// no record, which is different from a record without turns.
struct TextCase {
    const char* name;
    std::string text;
    std::optional<CallRecord> expected;
};

class CallRecordLines : public ::testing::TestWithParam<TextCase> {};

// Compares whole records, so a case also fails when a line that should be dropped leaves a trace
// in some other field.
TEST_P(CallRecordLines, FollowTheTolerantRules) {
    EXPECT_EQ(CallRecord::fromText(GetParam().text), GetParam().expected) << GetParam().name;
}

// Must stay equal to the "at" of the opening line above, since bare() puts it into each expected
// record.
const std::string at = "2025-01-31T08:15:30.250Z";
// The record that the opening line alone gives, with no reviews. Turns and an end time can be
// added; a case that expects just bare() says that all its other lines left nothing behind.
CallRecord bare(std::vector<CallTurn> turns = {}, std::optional<std::string> endedAt = std::nullopt) {
    return CallRecord{"c1", at, CallFocus::fresh(), std::move(endedAt), std::move(turns), {}};
}

// Turns count even before the opening line, but an end without "at" can only borrow an opening
// time already read. With an end at 2025-02-01, then an end without "at", then the opening, the
// second end replaces the first and has nothing to borrow, so endedAt is absent. An opening that
// lacks "conversation" or "at" gives no record at all, while the same text with a sound opening
// after a bad one still does.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallRecordLines,
    ::testing::Values(
        TextCase{"turn before the opening line", turnA + "\n" + opening,
                 bare({turn("L", "user", "A", 1, 2)})},
        TextCase{
            "second opening line ignored",
            opening + "\n" +
                R"({"type":"call","conversation":"c2","at":"2030-01-01T00:00:00.000Z","focus":{"mode":"continue","id":"x"}})",
            bare()},
        TextCase{"end without at takes the opening time", opening + "\n{\"type\":\"end\"}", bare({}, at)},
        TextCase{"end without at before the opening leaves it absent",
                 R"({"type":"end","at":"2025-02-01T00:00:00.000Z"})"s + "\n{\"type\":\"end\"}\n" + opening,
                 bare()},
        TextCase{"last end wins",
                 opening + "\n" + R"({"type":"end","at":"X"})" + "\n" + R"({"type":"end","at":"Y"})",
                 bare({}, "Y")},
        TextCase{"turn missing live skipped",
                 opening + "\n" + R"({"type":"turn","role":"user","text":"A","start":1,"end":2})" + "\n" +
                     turnB,
                 bare({turn("L", "user", "B", 3, 4.5)})},
        TextCase{"turn with a text start skipped",
                 opening + "\n" +
                     R"({"type":"turn","live":"L","role":"user","text":"A","start":"1","end":2})",
                 bare()},
        TextCase{"review without insights skipped",
                 opening + "\n" + R"({"type":"review","at":"X","reflection":"R"})", bare()},
        TextCase{"focus without mode skips the line",
                 R"({"type":"call","conversation":"c1","at":"X","focus":{"id":"i"}})"s + "\n" + opening,
                 bare()},
        TextCase{"focus without mode skips a turn too",
                 opening + "\n" +
                     R"({"type":"turn","focus":{},"live":"L","role":"user","text":"A","start":1,"end":2})",
                 bare()},
        TextCase{"opening without at gives nothing",
                 R"({"type":"call","conversation":"c1","focus":{"mode":"new"}})", std::nullopt},
        TextCase{"opening without conversation gives nothing", R"({"type":"call","at":"X"})", std::nullopt},
        TextCase{"no opening gives nothing", turnA, std::nullopt},
        TextCase{"empty text gives nothing", "", std::nullopt},
        TextCase{"unknown keys and types ignored, blank lines dropped",
                 "\n\n" + opening.substr(0, opening.size() - 1) + R"(,"extra":{"deep":[1,true,null,"x"]}})" +
                     "\n\n" + R"({"type":"note","text":"x"})" + "\n" + turnA + "\r\n",
                 bare({turn("L", "user", "A", 1, 2)})},
        TextCase{"keys in any order, type last",
                 opening + "\n" + R"({"end":2,"start":1,"text":"A","role":"user","live":"L","type":"turn"})",
                 bare({turn("L", "user", "A", 1, 2)})},
        TextCase{"null optional fields are absent",
                 R"({"type":"call","conversation":"c1","at":"2025-01-31T08:15:30.250Z","focus":null})",
                 CallRecord{"c1", at, std::nullopt, std::nullopt, {}, {}}},
        TextCase{"opening without focus",
                 R"({"type":"call","conversation":"c1","at":"2025-01-31T08:15:30.250Z"})",
                 CallRecord{"c1", at, std::nullopt, std::nullopt, {}, {}}},
        TextCase{"escaped text is unescaped",
                 opening + "\n" +
                     R"({"type":"turn","live":"L","role":"user","text":"a\/b \u4f60\n","start":1,"end":2})",
                 bare({turn("L", "user", "a/b 你\n", 1, 2)})},
        TextCase{
            "not an object, wrong types, trailing content skipped",
            opening + "\n[1,2]\n\"turn\"\n" + R"({"type":1})" + "\n" +
                R"({"type":"turn","conversation":5,"live":"L","role":"user","text":"A","start":1,"end":2})" +
                "\n" + turnA + " x\n" + turnA + turnA + "\n" +
                R"({"type":"turn","live":"L","role":"user","text":"A","start":1,"end":2,"x":tru})",
            bare()}),
    [](const ::testing::TestParamInfo<TextCase>& param) {
        // GoogleTest takes only letters, digits and underscores in a parameter name and needs each
        // name to be unique. "opening without focus" becomes "opening_without_focus", so two case
        // names must not differ in punctuation alone.
        std::string name = param.param.name;
        for (auto& c : name) {
            // std::isalnum is undefined for negative values other than EOF, which a plain char can
            // hold, hence the cast.
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

// The sound turnA stays in the text, so the test shows both that the broken line is dropped and
// that its neighbour is kept.
TEST(CallRecordFromText, ATurnLineMissingAnyOfItsFiveFieldsIsSkipped) {
    for (const std::string key : {"live", "role", "text", "start", "end"}) {
        // turnB with `"key":value` taken out; the other turn stays.
        std::string broken = turnB;
        // Searching with the quotes and the colon finds the key itself and not the same word
        // inside a value.
        const auto from = broken.find("\"" + key + "\":");
        ASSERT_NE(from, std::string::npos) << key;
        // The value ends at the next comma or closing brace. Only a comma is removed with it,
        // since the brace still has to close the object.
        const auto to = broken.find_first_of(",}", from);
        broken.erase(from, to - from + (broken[to] == ',' ? 1 : 0));
        // Taking out "end", the last key, turns "start":3,"end":4.5} into "start":3,} and the
        // comma left over would make the line bad JSON. Removing it keeps the line well formed, so
        // the missing field is the sole reason for skipping it.
        if (broken.ends_with(",}"))
            broken.erase(broken.size() - 2, 1);
        EXPECT_EQ(CallRecord::fromText(opening + "\n" + turnA + "\n" + broken),
                  bare({turn("L", "user", "A", 1, 2)}))
            << broken;
    }
}

// A write that stopped partway can leave a line cut at an arbitrary byte. Each shorter form of
// these four lines must be dropped and reported once, including cuts inside the Chinese
// characters.
TEST(CallRecordFromText, EveryCutOfALineIsRejected) {
    const std::string review =
        R"({"type":"review","at":"X","insights":[{"id":"i","title":"标题","insight":"正文","parents":["a"]}],"topics":[{"id":"t","title":"T","parent":"root"}],"edits":[{"type":"e","id":"t","pruned":true}],"reflection":null})";
    const std::string chinese =
        R"({"type":"turn","live":"L","role":"assistant","text":"你好，世界","start":12.5,"end":1e3})";
    for (const auto& line : {opening, turnA, chinese, review}) {
        ASSERT_TRUE(CallRecord::fromText(opening + "\n" + line)) << line;
        // Starts at 1 because a cut of 0 leaves an empty line, which is dropped without a report,
        // and stops before the full length, where the line is whole again.
        for (std::size_t cut = 1; cut < line.size(); ++cut) {
            std::vector<SkippedLine> skipped;
            ConversationReader reader;
            const auto record = reader.read(opening + "\n" + line.substr(0, cut), &skipped);
            // The sound opening line before the cut one must still give its record, untouched by
            // the remains.
            ASSERT_EQ(record, bare()) << line.substr(0, cut);
            ASSERT_EQ(skipped.size(), 1u) << line.substr(0, cut);
        }
    }
}

TEST(CallRecordFromText, ALineCutInsideAChineseCharacterLosesOnlyThatLine) {
    const std::string last = R"({"type":"turn","live":"L","role":"user","text":"你好","start":5,"end":6})";
    // find() counts bytes, so adding 1 keeps just the first byte of the last character.
    const auto cut = last.substr(0, last.find("好") + 1); // one byte of a three-byte character
    std::vector<SkippedLine> skipped;
    ConversationReader reader;
    EXPECT_EQ(reader.read(opening + "\n" + turnA + "\n" + cut, &skipped),
              bare({turn("L", "user", "A", 1, 2)}));
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].number, 3u);
}

TEST(CallRecordFromText, InvalidUtf8InAMiddleLineSkipsOnlyThatLine) {
    // A closed string holding the first two bytes of a three-byte character.
    const std::string bad =
        "{\"type\":\"turn\",\"live\":\"L\",\"role\":\"user\",\"text\":\"\xe4\xbd\",\"start\":1,\"end\":2}";
    std::vector<SkippedLine> skipped;
    ConversationReader reader;
    EXPECT_EQ(reader.read(opening + "\n" + bad + "\n" + turnB, &skipped),
              bare({turn("L", "user", "B", 3, 4.5)}));
    EXPECT_EQ(skipped, (std::vector<SkippedLine>{{2, LineProblem::invalidUtf8}}));
}

TEST(ConversationReader, NamesWhyEachLineWasSkipped) {
    const std::string text = opening + "\n" + "{\"type\":\n" + "[]\n" + R"({"type":"turn"})" + "\n" +
                             R"({"type":"review","at":"X"})" + "\n" + R"({"at":"X"})" + "\n" +
                             R"({"type":"x"})" + "\n\n" + opening + "\n";
    std::vector<SkippedLine> skipped;
    ConversationReader reader;
    ASSERT_TRUE(reader.read(text, &skipped));
    EXPECT_EQ(skipped, (std::vector<SkippedLine>{{2, LineProblem::notJson},
                                                 {3, LineProblem::notObject},
                                                 {4, LineProblem::badTurn},
                                                 {5, LineProblem::badReview},
                                                 {6, LineProblem::badHead},
                                                 {7, LineProblem::unknownType},
                                                 {9, LineProblem::extraOpening}}));
}

// Conversation texts assembled from good, cut, doubled, split and corrupted lines.
std::vector<std::string> mixedTexts(int count) {
    // Besides sound lines these hold a turn without times, JSON values that are no objects, and
    // blank pieces, so that the readers meet different reasons to skip and also lines they drop
    // silently.
    const std::vector<std::string> pieces = {
        opening,
        turnA,
        turnB,
        R"({"type":"end","at":"2025-01-31T08:20:00.000Z"})",
        R"({"type":"end"})",
        R"({"type":"review","at":"R","insights":[{"id":"i","title":"标题","insight":"正文\n\n下一段","parents":["a"]}],"topics":[{"id":"t","title":"T","parent":"root"}],"edits":[{"type":"e","id":"t","pruned":true}],"reflection":"好"})",
        R"({"type":"turn","live":"L","role":"assistant","text":"你好，世界 a\/b "q"","start":12.5,"end":1e3})",
        R"({"type":"turn","live":"L","role":"user","text":"x"})",
        R"({"type":"note"})",
        R"([1,{"a":2}])",
        R"("turn")",
        "42",
        "null",
        "",
        "   ",
        "\t",
    };
    // A fixed start makes each run produce the same texts, so a failure can be repeated. It must
    // not be zero, because the shifts and xors below would then give zero forever.
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    // Gives a number from 0 to bound - 1 and moves the state on. The bound must not be zero, as
    // the remainder would be undefined. Adding or reordering calls changes all texts that follow.
    auto next = [&](std::uint64_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % bound;
    };
    std::vector<std::string> texts;
    for (int round = 0; round < count; ++round) {
        std::string text;
        const auto lines = 1 + next(8);
        for (std::uint64_t i = 0; i < lines; ++i) {
            std::string piece = pieces[next(pieces.size())];
            // Of the twelve outcomes, 0 to 6 damage or alter the piece and 7 to 11 leave it as it
            // is, so many texts keep enough sound lines to give a record.
            switch (next(12)) {
            case 0:
                // The length may be anything from 0 to the whole size. The + 1 also keeps the
                // bound above zero for an empty piece.
                piece = piece.substr(0, next(piece.size() + 1));
                break; // cut
            case 1:
                // An empty piece has no byte to change and would give next() a bound of zero.
                if (!piece.empty())
                    piece[next(piece.size())] = char(next(256));
                break; // corrupted byte
            case 2:
                piece += pieces[next(pieces.size())];
                break; // two on one line
            case 3:
                piece = " " + piece;
                break; // leading space
            case 4:
                piece += "\r";
                break; // CRLF
            case 5:
                // The position lies between 1 and size - 1, so the line feed always falls inside
                // the piece: a piece of 3 bytes is split after its first or second byte. The size
                // check keeps size - 1 from wrapping round or reaching zero.
                if (piece.size() > 2)
                    piece.insert(next(piece.size() - 1) + 1, "\n");
                break; // split
            case 6:
                piece += " x";
                break; // trailing content
            default:
                break;
            }
            text += piece;
            // A line feed always stands between two lines, and the last line gets one about half
            // the time, so files with and without a final line feed both occur. One break in about
            // six is doubled, which adds an empty line and shifts the numbers after it.
            if (i + 1 < lines || next(2) == 0)
                text += next(6) == 0 ? "\n\n" : "\n";
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

// Reading a whole file in one pass must agree with reading it line by line,
// whatever the file holds.
TEST(ConversationReader, WholeFileAndLineByLineAgree) {
    for (const std::string& text : mixedTexts(3000)) {
        std::vector<SkippedLine> wholeSkipped;
        std::vector<SkippedLine> lineSkipped;
        // Each text gets fresh readers, but the same two then go on to summarize it, so what a
        // reader keeps from read() must not show in its summary.
        ConversationReader whole(ConversationReader::Batching::wholeFile);
        ConversationReader byLine(ConversationReader::Batching::lineByLine);
        const auto wholeRecord = whole.read(text, &wholeSkipped);
        const auto lineRecord = byLine.read(text, &lineSkipped);
        ASSERT_EQ(wholeRecord, lineRecord) << text;
        // Comparing the skipped lines too catches modes that agree on the record but differ in the
        // line numbers or the reasons.
        ASSERT_EQ(wholeSkipped, lineSkipped) << text;
        std::vector<SkippedLine> wholeSummarySkipped;
        std::vector<SkippedLine> lineSummarySkipped;
        ASSERT_EQ(whole.summarize(text, &wholeSummarySkipped), byLine.summarize(text, &lineSummarySkipped))
            << text;
        ASSERT_EQ(wholeSummarySkipped, lineSummarySkipped) << text;
    }
}

// The listing checks every line as the whole reading does and keeps of the
// turns only their number.
TEST(ConversationReader, ASummaryIsTheRecordWithoutItsTurns) {
    // One reader and one path serve all texts, so state left from an earlier file would show up as
    // a difference in a later one.
    testing::TestFolder folder;
    const auto path = folder.path() / "c1.jsonl";
    ConversationReader reader;
    for (const std::string& text : mixedTexts(500)) {
        testing::writeFile(path, text);
        std::vector<SkippedLine> recordSkipped;
        std::vector<SkippedLine> summarySkipped;
        auto record = reader.readFile(path, &recordSkipped);
        auto summary = reader.summarizeFile(path, &summarySkipped);
        // The results have two layers: the outer one says whether the file could be read, the
        // inner one whether its text gave a record. A text without a usable opening is a
        // successful read with an empty inner value.
        ASSERT_TRUE(record && summary);
        ASSERT_EQ(summarySkipped, recordSkipped) << text;
        ASSERT_EQ(summary.value().has_value(), record.value().has_value()) << text;
        // Neither reading found a conversation, as the check above has shown, so there are no
        // fields to compare.
        if (!record.value())
            continue;
        CallRecord& whole = *record.value();
        // The summary is rebuilt from the full record with the number of turns in place of the
        // turns. The reviews are kept whole, so they have to match in content and not just in
        // number.
        EXPECT_EQ(*summary.value(), (CallSummary{whole.conversation, whole.at, whole.focus, whole.endedAt,
                                                 whole.turns.size(), whole.reviews}))
            << text;
    }
}

// An editor's save may put a byte-order mark before the opening line: both readers, and the
// reading of a file, take it as nothing; only a mark at the very start is one.
TEST(ConversationReader, ALeadingByteOrderMarkIsReadAsNothing) {
    const std::string mark = "\xEF\xBB\xBF";
    // "listed" says whether a record comes out, and "turns" is compared only when one does.
    // "skipped" is compared in both cases.
    struct Case {
        const char* what;
        std::string text;
        bool listed;
        std::size_t turns;
        std::vector<SkippedLine> skipped;
    };
    const Case cases[] = {
        {"before the opening", mark + opening + "\n" + turnA + "\n" + turnB + "\n", true, 2, {}},
        {"before an opening without a line feed", mark + opening, true, 0, {}},
        {"before an empty first line", mark + "\n" + opening + "\n" + turnA + "\n", true, 1, {}},
        {"twice", mark + mark + opening + "\n" + turnA + "\n", false, 1, {{1, LineProblem::notJson}}},
        {"before a later line",
         opening + "\n" + mark + turnA + "\n" + turnB + "\n",
         true,
         1,
         {{2, LineProblem::notJson}}},
        {"cut short", "\xEF\xBB" + opening + "\n", false, 0, {{1, LineProblem::invalidUtf8}}},
    };
    testing::TestFolder folder;
    const auto path = folder.path() / "c1.jsonl";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto batching :
             {ConversationReader::Batching::wholeFile, ConversationReader::Batching::lineByLine}) {
            ConversationReader reader(batching);
            std::vector<SkippedLine> skipped;
            const auto record = reader.read(c.text, &skipped);
            EXPECT_EQ(record.has_value(), c.listed);
            if (record) {
                EXPECT_EQ(record->conversation, "c1");
                EXPECT_EQ(record->turns.size(), c.turns);
            }
            EXPECT_EQ(skipped, c.skipped);
            // The same text goes through a file as well, since reading from disk and summarizing
            // must treat the mark just as read() does.
            testing::writeFile(path, c.text);
            std::vector<SkippedLine> fileSkipped;
            const auto summary = reader.summarizeFile(path, &fileSkipped);
            ASSERT_TRUE(summary);
            EXPECT_EQ(summary.value().has_value(), c.listed);
            if (summary.value()) {
                EXPECT_EQ(summary.value()->turnCount, c.turns);
            }
            EXPECT_EQ(fileSkipped, c.skipped);
        }
    }
}

// Texts are joined without a separator, and the merged turn runs from the first start to the last
// end: A (1 to 2) and B (3 to 4) become AB (1 to 4). D stays apart from AB because the assistant
// spoke between them, and E stays apart from D because its live session differs, though the role
// is the same.
TEST(CallRecordDialogue, MergesConsecutivePiecesOfOneSpeakerInOneLiveSession) {
    auto record =
        bare({turn("L", "user", "A", 1, 2), turn("L", "user", "B", 3, 4), turn("L", "assistant", "C", 5, 6),
              turn("L", "user", "D", 7, 8), turn("M", "user", "E", 9, 10)});
    EXPECT_EQ(record.dialogue(),
              (std::vector<CallTurn>{turn("L", "user", "AB", 1, 4), turn("L", "assistant", "C", 5, 6),
                                     turn("L", "user", "D", 7, 8), turn("M", "user", "E", 9, 10)}));
    EXPECT_TRUE(bare().dialogue().empty());
}

// A call is unfinished while it has neither an end nor a review, so a review alone is enough to
// finish it. It awaits review only when it has ended, holds at least one turn and has no review
// yet; an ended call without turns has nothing to review.
TEST(CallRecordState, UnfinishedAndAwaitingReview) {
    const CallReview review{"X", {}, std::nullopt, std::nullopt, std::nullopt};
    auto reviewedOnly = bare();
    reviewedOnly.reviews = {review};
    EXPECT_FALSE(reviewedOnly.isUnfinished());
    EXPECT_TRUE(bare().isUnfinished());
    EXPECT_FALSE(bare({}, "E").awaitsReview());
    EXPECT_TRUE(bare({turn("L", "user", "A", 1, 2)}, "E").awaitsReview());
    EXPECT_FALSE(bare({turn("L", "user", "A", 1, 2)}).awaitsReview());
    auto ended = bare({turn("L", "user", "A", 1, 2)}, "E");
    ended.reviews = {review};
    EXPECT_FALSE(ended.awaitsReview());
    EXPECT_FALSE(ended.isUnfinished());
}

// The raw strings hold a backslash and an n as two characters. Only two such pairs in a row become
// line feeds; a single pair stays as written, since it may be meant literally. Pairs are taken
// from the left, so of three in a row the first two turn into line feeds and the third stays.
TEST(InsightEntryDisplayBody, TurnsOnlyDoubleEscapedLineFeedsIntoParagraphs) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(First.\n\nSecond.)", "First.\n\nSecond."},
        {R"(One\nline)", R"(One\nline)"},
        {R"(\n\n\n\n)", "\n\n\n\n"},
        {R"(a\n\n\nb)", "a\n\n\\nb"},
        {"", ""},
        {"plain", "plain"},
    };
    for (const auto& [body, shown] : cases) {
        EXPECT_EQ((InsightEntry{"i", "t", body, std::nullopt}.displayBody()), shown) << body;
    }
}

// Digits below a millisecond are cut off and not rounded: 59.999999 seconds gives 59.999 and
// doesn't run over into the next day. Times before 1970 must round down to the second, so half a
// second before the epoch reads 23:59:59.500. The years 1678 and 2261 lie near the ends of what a
// 64-bit count of nanoseconds can hold.
TEST(IsoTimestamp, IsFixedWidthUtcWithMilliseconds) {
    using namespace std::chrono;
    const std::vector<std::pair<system_clock::time_point, std::string>> cases = {
        {sys_days{2025y / 1 / 31} + 8h + 15min + 30s + 250ms, "2025-01-31T08:15:30.250Z"},
        {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
        {sys_days{2024y / 2 / 29} + 23h + 59min + 59s + 999ms + 999us, "2024-02-29T23:59:59.999Z"},
        {sys_days{1678y / 1 / 1} + 1ms, "1678-01-01T00:00:00.001Z"},
        {sys_days{2261y / 12 / 31}, "2261-12-31T00:00:00.000Z"},
        {sys_days{1969y / 12 / 31} + 23h + 59min + 59s + 500ms, "1969-12-31T23:59:59.500Z"},
    };
    for (const auto& [time, text] : cases)
        EXPECT_EQ(isoTimestamp(time), text);
}

} // namespace
} // namespace wrenfal
