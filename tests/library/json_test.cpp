#include "library/json_read.h"
#include "library/json_write.h"
#include "library/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace wrenfal {
namespace {

using json::Slashes;

TEST(JsonWrite, KeysInDeclarationOrderAndAbsentOptionalsLeftOut)
{
    EXPECT_EQ(json::compact(json::encode(CallFocus{"continue", "c/1", "i"}), Slashes::plain),
              R"({"mode":"continue","conversation":"c/1","id":"i"})");
    EXPECT_EQ(json::compact(json::encode(CallFocus::fresh()), Slashes::plain), R"({"mode":"new"})");
    EXPECT_EQ(json::compact(json::encode(CallReview::Edit{"t", "x", std::nullopt, "p", false}), Slashes::plain),
              R"({"type":"t","id":"x","parent":"p","pruned":false})");
    EXPECT_EQ(json::compact(json::encode(CallReview{"A", {}, std::nullopt, std::nullopt, std::nullopt}), Slashes::plain),
              R"({"at":"A","insights":[]})");
    EXPECT_EQ(json::compact(json::encode(InsightEntry{"i", "t", "b", std::vector<std::string>{}}), Slashes::plain),
              R"({"id":"i","title":"t","insight":"b","parents":[]})");
    EXPECT_EQ(json::compact(json::encode(TreeSnapshot{}), Slashes::plain),
              R"({"nodes":[],"timeline":[],"configured":false,"busy":false,"paused":false,"reviewing":false,"reviewFailed":false})");
}

TEST(JsonWrite, WholeNumbersAreWrittenAsIntegers)
{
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

TEST(JsonWrite, SlashesEscapedOnlyWhenAsked)
{
    const auto object = json::encode(CallFocus{"a/b", "//", std::nullopt});
    EXPECT_EQ(json::compact(object, Slashes::plain), R"({"mode":"a/b","conversation":"//"})");
    EXPECT_EQ(json::compact(object, Slashes::escaped), R"({"mode":"a\/b","conversation":"\/\/"})");
    EXPECT_EQ(json::pretty(object, Slashes::plain), "{\n  \"mode\": \"a/b\",\n  \"conversation\": \"//\"\n}");
}

TEST(JsonWrite, InvalidUtf8BecomesReplacementCharacters)
{
    // A cut-off character, a stray continuation byte and a byte that is never UTF-8.
    const std::string text = "ok \xe4\xbd \x80 \xff 你";
    const auto line = json::compact(json::encode(CallTurn{"L", "user", text, 1, 2}), Slashes::plain);
    EXPECT_EQ(line, "{\"live\":\"L\",\"role\":\"user\",\"text\":\"ok \xef\xbf\xbd \xef\xbf\xbd \xef\xbf\xbd 你\",\"start\":1,\"end\":2}");

    const std::string opening = R"({"type":"call","conversation":"c","at":"A"})";
    const auto turnLine = json::compact(json::typed("turn", json::encode(CallTurn{"L", "user", text, 1, 2})),
                                        Slashes::plain);
    const auto read = CallRecord::fromText(opening + "\n" + turnLine);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->turns.size(), 1u);
    EXPECT_EQ(read->turns[0].text, "ok \xef\xbf\xbd \xef\xbf\xbd \xef\xbf\xbd 你");
}

TEST(JsonWrite, ControlCharactersAndQuotesAreEscaped)
{
    EXPECT_EQ(json::compact(json::encode(CallFocus{"\"\n\t\x01\\", std::nullopt, std::nullopt}), Slashes::plain),
              R"({"mode":"\"\n\t\u0001\\"})");
}

TEST(JsonRead, ReviewRoundTripsWithAndWithoutOptionals)
{
    const std::vector<CallReview> reviews = {
        {"2025-01-01T00:00:00.000Z", {}, std::nullopt, std::nullopt, std::nullopt},
        {"2025-01-01T00:00:00.000Z",
         {InsightEntry{"i", "标题", "a/b\\n\\nc", std::nullopt}, InsightEntry{"j", "t", "b", std::vector<std::string>{"x", "y"}}},
         std::vector<CallReview::Topic>{{"t", "T", "root"}},
         std::vector<CallReview::Edit>{{"e", "t", std::nullopt, std::nullopt, std::nullopt}, {"f", "t", "N", "P", true}},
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

TEST(JsonRead, ReviewRules)
{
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
    for (const auto& [text, readable] : cases) EXPECT_EQ(json::parseReview(text).has_value(), readable) << text;
}

} // namespace
} // namespace wrenfal
