// Replies nested far deeper than any real one: refused as undecodable, never
// read by a recursion that the service's text could overflow.
#include "service/api.h"
#include "service/json_depth.h"

#include <gtest/gtest.h>
#include <string>

namespace wrenfal {
namespace {

using namespace Qt::StringLiterals;

std::string arrays(std::size_t depth, const std::string& inside = {}) {
    return std::string(depth, '[') + inside + std::string(depth, ']');
}

QByteArray bytes(const std::string& text) {
    return QByteArray::fromStdString(text);
}

TEST(JsonDepth, CountsOnlyTheBracketsOutsideStrings) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        bool within;
    };
    const Case cases[] = {
        {"flat", R"({"a":1})", 1, true},
        {"at the limit", arrays(3), 3, true},
        {"one past the limit", arrays(4), 3, false},
        {"objects and arrays alike", R"({"a":[{"b":[]}]})", 3, false},
        {"brackets inside a string", R"({"a":"[[[[{{{{"})", 1, true},
        {"escaped quote keeps the string open", R"({"a":"\"[[[["})", 1, true},
        {"escaped backslash closes it", R"(["\\",[[]]])", 2, false},
        {"closing brackets beyond the opening ones", "]]]][[", 2, true},
        {"100,000 deep", arrays(100000), maxJsonDepth, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jsonDepthWithin(c.text, c.limit), c.within);
    }
}

TEST(DeepReplies, HundredThousandLevelsFailToDecodeWhereverTheyAre) {
    const std::string deep = arrays(100000);
    const std::string deepObject = std::string(100000, '{') + std::string(100000, '}');
    const std::string review = R"("review":{"at":"2025-01-31T08:15:30.250Z","insights":)";
    struct Case {
        const char* name;
        bool status; // else a review reply
        std::string body;
    };
    const Case cases[] = {
        {"status: the voices", true, R"({"configured":true,"voices":)" + deep + R"(,"defaultVoice":"a"})"},
        {"status: an unknown key", true,
         R"({"configured":true,"voices":[],"defaultVoice":"a","x":)" + deep + "}"},
        {"status: the whole reply", true, deep},
        {"status: objects", true, R"({"x":)" + deepObject + "}"},
        {"review: the insights", false, "{" + review + deep + "}}"},
        {"review: an unknown key of the review", false, "{" + review + R"([],"x":)" + deep + "}}"},
        {"review: an unknown key of the reply", false, R"({"x":)" + deep + "}"},
        {"review: the whole reply", false, deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.status) {
            const auto result = decodeStatus(bytes(c.body));
            ASSERT_FALSE(result.ok());
            EXPECT_TRUE(result.error().message.contains(u"deeper"_s)) << result.error().message.toStdString();
        } else {
            const auto result = decodeReviewReply(bytes(c.body));
            ASSERT_FALSE(result.ok());
            EXPECT_TRUE(result.error().message.contains(u"deeper"_s)) << result.error().message.toStdString();
        }
    }
}

TEST(DeepReplies, NestingWellBeyondAnyRealReplyStillDecodes) {
    const auto status = decodeStatus(
        bytes(R"({"configured":true,"voices":["a"],"defaultVoice":"a","x":)" + arrays(500) + "}"));
    ASSERT_TRUE(status.ok()) << status.error().message.toStdString();
    EXPECT_EQ(status.value().voices, QStringList{u"a"_s});
}

} // namespace
} // namespace wrenfal
