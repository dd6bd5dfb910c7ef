/*
 * Pins the exact bytes the JSON writer gives for the record types, and which texts the review
 * reader takes or refuses. Most checks turn a value into a document with json::encode, print it
 * with json::compact or json::pretty, and compare the whole text or read it back with
 * json::parseReview or CallRecord::fromText. The last test runs the direct writers, appendString
 * and appendCompact, beside that document route and demands equal output. The tests share no
 * state, so they can run in any order.
 */
#include "library/json_read.h"
#include "library/json_write.h"
#include "library/records.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace wrenfal {
namespace {

using json::Slashes;

// Whole texts are compared, so a change in key order fails here too. An absent optional loses its
// key, while a list that is present but empty stays: the parents given as an empty vector print as
// "parents":[].
TEST(JsonWrite, KeysInDeclarationOrderAndAbsentOptionalsLeftOut) {
    EXPECT_EQ(json::compact(json::encode(CallFocus{"continue", "c/1", "i"}), Slashes::plain),
              R"({"mode":"continue","conversation":"c/1","id":"i"})");
    EXPECT_EQ(json::compact(json::encode(CallFocus::fresh()), Slashes::plain), R"({"mode":"new"})");
    // A present false is still written. Only the absent third field drops out, so a reader can
    // tell "not pruned" from "not said".
    EXPECT_EQ(
        json::compact(json::encode(CallReview::Edit{"t", "x", std::nullopt, "p", false}), Slashes::plain),
        R"({"type":"t","id":"x","parent":"p","pruned":false})");
    EXPECT_EQ(json::compact(json::encode(CallReview{"A", {}, std::nullopt, std::nullopt, std::nullopt}),
                            Slashes::plain),
              R"({"at":"A","insights":[]})");
    EXPECT_EQ(
        json::compact(json::encode(InsightEntry{"i", "t", "b", std::vector<std::string>{}}), Slashes::plain),
        R"({"id":"i","title":"t","insight":"b","parents":[]})");
    EXPECT_EQ(
        json::compact(json::encode(TreeSnapshot{}), Slashes::plain),
        R"({"nodes":[],"timeline":[],"configured":false,"busy":false,"paused":false,"reviewing":false,"reviewFailed":false})");
}

TEST(JsonWrite, WholeNumbersAreWrittenAsIntegers) {
    // JSON has no spelling for NaN or infinity, so both become 0, and -0.0 loses its sign.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: the literal is already ...992
    // before the writer sees it. 1e300 is whole but far beyond a 64-bit integer, so it keeps its
    // exponent.
    const std::vector<std::pair<double, std::string>> cases = {
        {120, "120"},
        {1.5, "1.5"},
        {0, "0"},
        {-0.0, "0"},
        {-3, "-3"},
        {0.1, "0.1"},
        {1e300, "1e+300"},
        {9007199254740993.0, "9007199254740992"},
        {std::nan(""), "0"},
        {std::numeric_limits<double>::infinity(), "0"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(json::compact(json::encode(CallTurn{"", "user", "", value, 0}), Slashes::plain),
                  R"({"live":"","role":"user","text":"","start":)" + text + R"(,"end":0})")
            << value;
    }
}

TEST(JsonWrite, SlashesEscapedOnlyWhenAsked) {
    const auto object = json::encode(CallFocus{"a/b", "//", std::nullopt});
    EXPECT_EQ(json::compact(object, Slashes::plain), R"({"mode":"a/b","conversation":"//"})");
    // Each slash is escaped by itself, so two in a row give two escapes. A JSON parser reads both
    // forms as the same string.
    EXPECT_EQ(json::compact(object, Slashes::escaped), R"({"mode":"a\/b","conversation":"\/\/"})");
    EXPECT_EQ(json::pretty(object, Slashes::plain), "{\n  \"mode\": \"a/b\",\n  \"conversation\": \"//\"\n}");
}

TEST(JsonWrite, InvalidUtf8BecomesReplacementCharacters) {
    // A cut-off character, a stray continuation byte and a byte that is never UTF-8.
    const std::string text = "ok \xe4\xbd \x80 \xff 你";
    // The cut-off character is two bytes long but must give one replacement character, not one for
    // each byte. The good character at the end passes through unescaped.
    const auto line = json::compact(json::encode(CallTurn{"L", "user", text, 1, 2}), Slashes::plain);
    EXPECT_EQ(line, "{\"live\":\"L\",\"role\":\"user\",\"text\":\"ok \xef\xbf\xbd \xef\xbf\xbd \xef\xbf\xbd "
                    "你\",\"start\":1,\"end\":2}");

    const std::string opening = R"({"type":"call","conversation":"c","at":"A"})";
    const auto turnLine =
        json::compact(json::typed("turn", json::encode(CallTurn{"L", "user", text, 1, 2})), Slashes::plain);
    // Reads the written turn back as part of a conversation. The replacements make the line valid
    // UTF-8, so the turn is kept. The opening line carries no focus and is still accepted.
    const auto read = CallRecord::fromText(opening + "\n" + turnLine);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->turns.size(), 1u);
    EXPECT_EQ(read->turns[0].text, "ok \xef\xbf\xbd \xef\xbf\xbd \xef\xbf\xbd 你");
}

TEST(JsonWrite, ControlCharactersAndQuotesAreEscaped) {
    EXPECT_EQ(
        json::compact(json::encode(CallFocus{"\"\n\t\x01\\", std::nullopt, std::nullopt}), Slashes::plain),
        R"({"mode":"\"\n\t\u0001\\"})");
}

TEST(JsonRead, ReviewRoundTripsWithAndWithoutOptionals) {
    // The last review holds empty lists and an empty string where the first holds nothing.
    // Comparing optionals tells these apart, so neither writer nor reader may turn an empty value
    // into an absent one. The text "a/b\\n\\nc" holds real backslashes, not line feeds, and must
    // come back that way.
    const std::vector<CallReview> reviews = {
        {"2025-01-01T00:00:00.000Z", {}, std::nullopt, std::nullopt, std::nullopt},
        {"2025-01-01T00:00:00.000Z",
         {InsightEntry{"i", "标题", "a/b\\n\\nc", std::nullopt},
          InsightEntry{"j", "t", "b", std::vector<std::string>{"x", "y"}}},
         std::vector<CallReview::Topic>{{"t", "T", "root"}},
         std::vector<CallReview::Edit>{{"e", "t", std::nullopt, std::nullopt, std::nullopt},
                                       {"f", "t", "N", "P", true}},
         "closing /note"},
        {"X", {}, std::vector<CallReview::Topic>{}, std::vector<CallReview::Edit>{}, ""},
    };
    for (const auto& review : reviews) {
        for (auto slashes : {Slashes::plain, Slashes::escaped}) {
            EXPECT_EQ(json::parseReview(json::compact(json::encode(review), slashes)), review);
        }
        EXPECT_EQ(json::parseReview(json::pretty(json::encode(review), Slashes::plain)), review);
    }
}

TEST(JsonRead, ReviewRules) {
    // Null counts as absent for an optional field but is refused for a required one, and unknown
    // keys are ignored. One bad element, such as a parent that is a number, refuses the whole
    // review instead of being dropped. Text after the closing brace is refused as well.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"at":"A","insights":[]})", true},
        {R"({"at":"A","insights":[],"topics":null,"edits":null,"reflection":null,"extra":[{}]})", true},
        {R"({"insights":[]})", false},
        {R"({"at":"A"})", false},
        {R"({"at":null,"insights":[]})", false},
        {R"({"at":"A","insights":{}})", false},
        {R"({"at":"A","insights":[{"id":"i","title":"t"}]})", false},
        {R"({"at":"A","insights":[{"id":"i","title":"t","insight":"b","parents":[1]}]})", false},
        {R"({"at":"A","insights":[],"topics":[{"id":"t","title":"T"}]})", false},
        {R"({"at":"A","insights":[],"edits":[{"id":"t"}]})", false},
        {R"({"at":"A","insights":[],"edits":[{"type":"e","id":"t","pruned":"yes"}]})", false},
        {R"({"at":"A","insights":[],"reflection":3})", false},
        {R"({"at":"A","insights":[]} {})", false},
        {R"({"at":"A","insights":[])", false},
        {R"([])", false},
        {"", false},
    };
    for (const auto& [text, readable] : cases)
        EXPECT_EQ(json::parseReview(text).has_value(), readable) << text;
}

// The packets write turns straight to text; any byte they write differently from the document writer
// changes what the service reads.
TEST(JsonWrite, TextWrittenStraightMatchesTheDocumentWriter) {
    // The malformed strings matter most, since two decoders can easily disagree on how many
    // replacements a broken sequence gives and where good text resumes. In the last one the first
    // \xc3 is broken by the second, which itself starts a good character. The NUL string needs its
    // length of 8, or it would end after three characters.
    const std::string strings[] = {
        "",
        "plain",
        std::string("nul\0byte", 8),
        "\x01\x08\t\n\x0b\x0c\r\x1f\x7f",
        R"(quote " backslash \ slash / //)",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", // 2, 3 and 4 bytes, the last code point
        "\x80 lone continuation, \xff\xfe bytes never used",
        "\xc0\xaf overlong slash, \xe0\x80\xaf, \xf0\x80\x80\xaf",
        "\xed\xa0\x80 surrogate, \xf4\x90\x80\x80 above U+10FFFF",
        "cut \xe2\x82",
        "cut \xf0\x9f\x98",
        "\xe2\x82 cut before a space",
        "\xe2\x82\xc3\xa9 cut before a good sequence",
        "\xc3\xc3\xa9\xc3",
    };
    // 9.3e18 is whole but just above 2^63, about 9.22e18, so it does not fit a signed 64-bit
    // integer. 1e15 + 0.5 needs 17 digits to survive.
    const double numbers[] = {0,
                              -0.0,
                              120,
                              -3,
                              0.1,
                              250.5,
                              1e-7,
                              123456789.125,
                              1e15 + 0.5,
                              1e300,
                              9.3e18,
                              9007199254740993.0,
                              std::nan(""),
                              -std::numeric_limits<double>::infinity()};
    for (const Slashes slashes : {Slashes::escaped, Slashes::plain}) {
        for (const std::string& text : strings) {
            SCOPED_TRACE(::testing::PrintToString(text));
            std::string out;
            json::appendString(out, text, slashes);
            EXPECT_EQ(out, json::compact(json::Object(text), slashes));
        }
        for (const double value : numbers) {
            SCOPED_TRACE(value);
            // Passing -value as the end time runs the same list with its signs turned.
            const CallTurn turn{"L/1", "user", "a/b", value, -value};
            std::string out;
            json::appendCompact(out, turn, slashes);
            EXPECT_EQ(out, json::compact(json::encode(turn), slashes));
        }
    }

    // Random bytes, biased towards the ones that start, continue or break a sequence.
    std::mt19937 random(19);
    // 0x8f and 0x90, like 0x9f and 0xa0, lie on either side of the limits UTF-8 sets on the second
    // byte after some lead bytes. The fixed seed makes a failing round come back on the next run.
    const unsigned char alphabet[] = {'a',  '/',  '"',  '\\', 0x01, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf,
                                      0xc2, 0xc3, 0xdf, 0xe0, 0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 12, ' ');
        for (char& c : text)
            c = static_cast<char>(alphabet[random() % std::size(alphabet)]);
        std::string out;
        json::appendString(out, text, Slashes::escaped);
        // Stops at the first mismatch, so one fault does not print up to 2000 failures.
        ASSERT_EQ(out, json::compact(json::Object(text), Slashes::escaped)) << ::testing::PrintToString(text);
    }
}

} // namespace
} // namespace wrenfal
