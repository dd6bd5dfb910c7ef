// The byte check of turn lines against the full check: every line it takes is one the full check
// keeps as a turn, and readings with and without it agree on every line, whatever the lines hold.
#include "library/conversation_reader.h"
#include "library/json_turn_line.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <simdjson.h>
#include <string>
#include <vector>

namespace wrenfal {
namespace {

using namespace std::string_literals;

const std::string opening =
    R"({"type":"call","conversation":"c1","at":"2025-01-31T08:15:30.250Z","focus":{"mode":"new"}})";

std::size_t plainLength(const std::string& line) {
    return json::plainTurnLine(line.data(), line.size());
}

struct Verdict {
    std::size_t turns = 0;
    std::vector<SkippedLine> skipped;
    bool operator==(const Verdict&) const = default;
};

// What the full check makes of one line after an opening line.
Verdict fullCheck(const std::string& line) {
    Verdict verdict;
    const auto summary = ConversationReader(ConversationReader::Batching::lineByLine)
                             .summarize(opening + "\n" + line + "\n", &verdict.skipped);
    verdict.turns = summary ? summary->turnCount : 0;
    return verdict;
}

const Verdict keptAsTurn{1, {}};

std::string turnLine(const std::string& text, const std::string& start = "1", const std::string& end = "2") {
    return R"({"type":"turn","live":"rtc_1","role":"user","text":)" + text + R"(,"start":)" + start +
           R"(,"end":)" + end + "}";
}

TEST(PlainTurnLine, TakesOnlyLinesTheFullCheckKeepsAsTurns) {
    struct Case {
        std::string line;
        bool plain;
    };
    const std::vector<Case> cases = {
        {turnLine(R"("A")"), true},
        {R"({"type":"turn","live":"","role":"","text":"","start":0,"end":0})", true},
        {turnLine(R"("a\"b\\c\/d\be\ff\ng\rh\ti")"), true},
        {turnLine("\"你好 é \x7f 😀\""), true},
        {turnLine(R"("x")", "-0", "0.125"), true},
        {turnLine(R"("x")", "123456789012345", "1.00000000000000000000000001"), true},
        {turnLine(R"("x")", "-12.5", "848.25"), true},
        {turnLine(R"("long text that runs over many words of eight bytes")"), true},
        // Left to the full check, which keeps some of them and not others.
        {turnLine(R"("\u00e9")"), false},
        {turnLine(R"("\ud800")"), false},
        {turnLine(R"("\x")"), false},
        {turnLine("\"a\tb\""), false},
        {turnLine("\"a\x01\""), false},
        {turnLine(R"("x")", "1e3"), false},
        {turnLine(R"("x")", "1E-3"), false},
        {turnLine(R"("x")", "1234567890123456"), false},
        {turnLine(R"("x")", "01"), false},
        {turnLine(R"("x")", "1."), false},
        {turnLine(R"("x")", ".5"), false},
        {turnLine(R"("x")", "-"), false},
        {turnLine(R"("x")", "+1"), false},
        {turnLine(R"("x")", R"("1")"), false},
        {turnLine("1"), false},
        {turnLine("null"), false},
        {turnLine(R"("x")", "1", "2,\"extra\":3"), false},
        {turnLine(R"("x")") + " ", false},
        {turnLine(R"("x")") + "\r", false},
        {turnLine(R"("x")") + "x", false},
        {turnLine(R"("x")") + turnLine(R"("x")"), false},
        {R"({"type":"turn", "live":"L","role":"user","text":"A","start":1,"end":2})", false},
        {R"({"type":"turn","role":"user","live":"L","text":"A","start":1,"end":2})", false},
        {R"({"type":"turn","live":"L","role":"user","text":"A","start":1})", false},
        {R"({"type":"turns","live":"L","role":"user","text":"A","start":1,"end":2})", false},
        {R"({"type":"turn","live":"L","role":"user","text":"A)", false},
        {R"({"type":"turn","live":"L","role":"user","text":"A","start":1,"end":2)", false},
        {"", false},
    };
    for (const auto& [line, plain] : cases) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(simdjson::validate_utf8(line.data(), line.size()));
        EXPECT_EQ(plainLength(line), plain ? line.size() : 0);
        if (plain) {
            EXPECT_EQ(fullCheck(line), keptAsTurn);
            // The line ends at its line feed, whatever follows.
            EXPECT_EQ(plainLength(line + "\n{"), line.size());
        }
    }
}

// Lines made from turn lines by random changes of the bytes a check looks at: wherever the byte
// check takes one, the full check keeps it as a turn; files of them read alike with and without it.
TEST(PlainTurnLine, AgreesWithTheFullCheckOnChangedLines) {
    const std::vector<std::string> bases = {
        turnLine(R"("A")"),
        turnLine(R"("我觉得今天 I think \"so\"\n")", "431", "548.25"),
        turnLine(R"("tab\there \/ and \\ back")", "-0.5", "0"),
        R"({"type":"call","conversation":"c1","at":"A"})",
        R"({"type":"end","at":"B"})",
        R"({"type":"review","at":"R","insights":[]})",
    };
    const std::string bytes = "\"\\u0129.-eExqZ+ \t\x01\x7f\xc3\xa9\xed\xa0\x80\xf0}{,:\n";
    std::uint64_t state = 0x2545f4914f6cdd1du;
    auto next = [&](std::uint64_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return std::size_t(state % bound);
    };
    auto changed = [&] {
        std::string line = bases[next(bases.size())];
        for (auto changes = next(3); changes > 0; --changes) {
            const auto at = next(line.size() + 1);
            const char byte = next(4) == 0 ? char(next(256)) : bytes[next(bytes.size())];
            switch (next(4)) {
            case 0:
                line.insert(at, 1, byte);
                break;
            case 1:
                if (at < line.size())
                    line.erase(at, 1);
                break;
            case 2:
                line.resize(at);
                break;
            default:
                if (at < line.size())
                    line[at] = byte;
                break;
            }
        }
        return line;
    };
    std::size_t taken = 0;
    std::size_t refused = 0;
    for (int round = 0; round < 100'000; ++round) {
        const std::string line = changed();
        if (!simdjson::validate_utf8(line.data(), line.size()))
            continue;
        const std::size_t length = plainLength(line);
        (length ? taken : refused) += 1;
        if (length) {
            ASSERT_TRUE(length == line.size() || line[length] == '\n') << line;
            ASSERT_EQ(fullCheck(line.substr(0, length)), keptAsTurn) << line;
        }
    }
    // Both sides of the check are exercised.
    EXPECT_GT(taken, 10'000u);
    EXPECT_GT(refused, 10'000u);

    for (int round = 0; round < 3'000; ++round) {
        std::string text = opening + "\n";
        for (auto lines = 1 + next(12); lines > 0; --lines)
            text += changed() + (next(8) == 0 ? "\n\n" : "\n");
        std::vector<SkippedLine> checked, full;
        const auto summary = ConversationReader().summarize(text, &checked);
        const auto reference =
            ConversationReader(ConversationReader::Batching::lineByLine).summarize(text, &full);
        ASSERT_EQ(summary, reference) << text;
        ASSERT_EQ(checked, full) << text;
    }
}

} // namespace
} // namespace wrenfal
