// The byte check of turn lines against the full check: every line it takes is one the full check
// keeps as a turn, read into the same turn bit for bit, and readings with and without it agree on
// every line, whatever the lines hold.
#include "library/conversation_reader.h"
#include "library/json_turn_line.h"
#include "tests/library/turn_bits.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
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

// A seeded xorshift: the same cases on every run.
struct Random {
    std::uint64_t state = 0x2545f4914f6cdd1du;
    std::size_t operator()(std::uint64_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return std::size_t(state % bound);
    }
};

// The turn the full parse reads from one line after an opening line.
CallTurn fullTurn(const std::string& line) {
    const auto record =
        ConversationReader(ConversationReader::Batching::lineByLine).read(opening + "\n" + line + "\n");
    EXPECT_TRUE(record && record->turns.size() == 1) << line;
    return record && record->turns.size() == 1 ? record->turns.front() : CallTurn{};
}

// The turn the byte check reads, or nothing when it leaves the line to the full check.
std::optional<CallTurn> decoded(const std::string& line) {
    CallTurn turn;
    const std::size_t length = json::plainTurnLine(line.data(), line.size(), turn);
    // Reading may leave to the full parse a line the check takes (a number past a double's range).
    EXPECT_TRUE(length == 0 || length == plainLength(line)) << line;
    if (!length)
        return std::nullopt;
    return turn;
}

// Readings with and without the byte check: the same record, its turns bit for bit, the same
// skipped lines.
void expectReadAlike(const std::string& text) {
    std::vector<SkippedLine> checked, full;
    const auto record = ConversationReader().read(text, &checked);
    const auto reference = ConversationReader(ConversationReader::Batching::lineByLine).read(text, &full);
    ASSERT_EQ(record, reference) << text;
    if (record) {
        ASSERT_TRUE(testing::sameBits(record->turns, reference->turns)) << text;
    }
    ASSERT_EQ(checked, full) << text;
}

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
            if (const auto turn = decoded(line)) {
                EXPECT_TRUE(testing::sameBits(*turn, fullTurn(line)));
            }
        }
        expectReadAlike(opening + "\n" + line + "\n" + turnLine(R"("after")") + "\n");
    }
}

TEST(PlainTurnLine, ReadsTextAndNumbersAsTheFullParseDoes) {
    // Up to 19 digits a number is read here; longer ones are left to the full parse, which reads
    // some of them (0.1000000000000000055511151231257827021181583404541015625, for one) otherwise
    // than correctly rounded, and must keep doing so.
    const std::vector<std::string> read = {
        "0",
        "-0",
        "-0.0",
        "0.0",
        "1",
        "-1",
        "0.1",
        "0.2",
        "0.3",
        "2.675",
        "-12.5",
        "848.25",
        "999999999999999",
        "-999999999999999",
        "123456789012345",
        "123456789012345.6789",
        "900719925474099.3",
        "0.30000000000000004",
        "0.123456789012345678",
        "0.000000000000000001",
        "1.000000000000000111",
        "-9.999999999999999999",
        "0.500000000000000001",
    };
    const std::string zeros(400, '0');
    const std::vector<std::string> leftToTheFullParse = {
        "0.1000000000000000055511151231257827021181583404541015625",
        "0.10000000000000000555111512312578270211815834045410156250000000000001",
        "1.00000000000000011102230246251565404236316680908203125",
        "1.00000000000000011102230246251565404236316680908203124",
        "1.00000000000000011102230246251565404236316680908203126",
        "0.00000000000000000001",
        "0.000000000000000000000000000000000000001",
        "3.14159265358979323846264338327950288",
        // Beside and below the least double.
        "0." + zeros + "1",
        "-0." + zeros + "1",
        "0." + std::string(323, '0') + "5",
        "0." + std::string(307, '0') + "22250738585072011",
    };
    for (const auto& [numbers, decodes] : {std::pair{read, true}, std::pair{leftToTheFullParse, false}}) {
        for (const std::string& number : numbers) {
            for (const std::string& line :
                 {turnLine(R"("x")", number, "0"), turnLine(R"("x")", "0", number)}) {
                SCOPED_TRACE(line);
                EXPECT_EQ(plainLength(line), line.size());
                const auto turn = decoded(line);
                ASSERT_EQ(turn.has_value(), decodes);
                if (turn) {
                    EXPECT_TRUE(testing::sameBits(*turn, fullTurn(line)));
                }
                expectReadAlike(opening + "\n" + line + "\n");
            }
        }
    }
    // Numbers of every length the check takes, the digits mostly random and sometimes runs of
    // nines and zeros, which sit next to a rounding boundary.
    Random next;
    const auto digit = [&] {
        return "0123456789999000"[next(next(4) == 0 ? 16 : 10)];
    };
    for (int round = 0; round < 20'000; ++round) {
        const std::size_t integerDigits = 1 + next(15);
        const std::size_t fractionDigits = next(22 - integerDigits);
        std::string number = next(2) == 0 ? "-" : "";
        number += integerDigits == 1 ? digit() : char('1' + next(9));
        for (std::size_t i = 1; i < integerDigits; ++i)
            number += digit();
        if (fractionDigits > 0)
            number += '.';
        for (std::size_t i = 0; i < fractionDigits; ++i)
            number += digit();
        const std::string line = turnLine(R"("x")", number, "0");
        ASSERT_EQ(plainLength(line), line.size()) << line;
        const auto turn = decoded(line);
        ASSERT_EQ(turn.has_value(), integerDigits + fractionDigits <= 19) << line;
        if (turn) {
            ASSERT_TRUE(testing::sameBits(*turn, fullTurn(line))) << line;
        }
    }
    const std::vector<std::string> texts = {
        R"("")",
        R"("\\")",
        R"("\"")",
        R"("\/")",
        R"("a\\nb")",
        R"("\\\"\/\b\f\n\r\t")",
        R"("ends in \n")",
        R"("\tstarts")",
        "\"二\\n三\"",
        R"("\\\\\\")",
        R"("no escape at all")",
    };
    for (const std::string& text : texts) {
        const std::string line = turnLine(text);
        SCOPED_TRACE(line);
        const auto turn = decoded(line);
        ASSERT_TRUE(turn);
        EXPECT_TRUE(testing::sameBits(*turn, fullTurn(line)));
    }
}

TEST(PlainTurnLine, LeavesTheTurnAsItWasWhenItDeclines) {
    const CallTurn before{"rtc_9", "assistant", "kept", 4, 5};
    for (const std::string& line : {turnLine(R"("\u00e9")"), turnLine(R"("x")", "1e3"), std::string("{}")}) {
        CallTurn turn = before;
        EXPECT_EQ(json::plainTurnLine(line.data(), line.size(), turn), 0u) << line;
        EXPECT_TRUE(testing::sameBits(turn, before)) << line;
    }
}

// Lines made from turn lines by random changes of the bytes a check looks at: wherever the byte
// check takes one, the full check keeps it as a turn; files of them read alike with and without it.
TEST(PlainTurnLine, AgreesWithTheFullCheckOnChangedLines) {
    const std::vector<std::string> bases = {
        turnLine(R"("A")"),
        turnLine(R"("我觉得今天 I think \"so\"\n")", "431", "548.25"),
        turnLine(R"("tab\there \/ and \\ back")", "-0.5", "0"),
        turnLine(R"("\"\\\b\f\r")", "123456789012345.000000000000000000001", "-0"),
        turnLine(R"("x")", "0.1", "0.30000000000000004"),
        R"({"type":"call","conversation":"c1","at":"A"})",
        R"({"type":"end","at":"B"})",
        R"({"type":"review","at":"R","insights":[]})",
    };
    const std::string bytes = "\"\\u0129.-eExqZ+ \t\x01\x7f\xc3\xa9\xed\xa0\x80\xf0}{,:\n05\\nrtbf/";
    Random next;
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
            const std::string kept = line.substr(0, length);
            ASSERT_EQ(fullCheck(kept), keptAsTurn) << line;
            if (const auto turn = decoded(kept)) {
                ASSERT_TRUE(testing::sameBits(*turn, fullTurn(kept))) << line;
            }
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
        expectReadAlike(text);
    }
}

} // namespace
} // namespace wrenfal
