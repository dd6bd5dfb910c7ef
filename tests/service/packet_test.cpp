/*
 * Checks that a call packet comes out as the same raw DEFLATE bytes whether it is built in memory
 * or streamed from the library's files. The expected JSON is spelled out in constants that mirror
 * writeSampleCalls; the in-memory result is compared with that text, and the streamed result with
 * the in-memory bytes. The helpers therefore come in pairs: streamed with fromMemory for the
 * review body, sentOpening with openingFromMemory for the opening messages. Streaming starts from
 * a listing and reads the dialogues later, so one test changes a file between these two steps.
 * Others cover refusals, large texts and the number of processors.
 */
#include "inflate.h"
#include "sample_library.h"
#include "service/call_packet.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <sched.h>
#include <thread>
#include <zlib.h>

namespace wrenfal {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

using testing::inflateRaw;

// Inflates a packed body back to text and checks its framing on the way. It returns a value, and
// ASSERT macros work only in void functions, so failures are recorded with EXPECT and an empty
// string goes back, which then fails the caller's comparison too.
std::string unpacked(const Result<QByteArray, PackError>& packed) {
    EXPECT_TRUE(packed.ok());
    if (!packed.ok())
        return {};
    // MAX_WBITS asks zlib for a stream with its own header and checksum. Raw DEFLATE has neither,
    // so this attempt has to fail.
    EXPECT_FALSE(inflateRaw(packed.value(), MAX_WBITS)) << "has a zlib header";
    const auto text = inflateRaw(packed.value());
    EXPECT_TRUE(text) << "not one complete raw DEFLATE stream";
    return text.value_or(std::string());
}

// The review body packed straight from the files, with the heads of a listing taken now.
Result<QByteArray, CallPacket::Review::Failure> streamed(const WrenfalLibrary& library,
                                                         const std::string& conversation) {
    // A new cache for each call, so no listing is carried over from an earlier step of the test.
    ListingCache cache;
    return CallPacket::Review::pack(library, library.listing(cache), conversation);
}

// The same body from the packet built in memory.
Result<QByteArray, PackError> fromMemory(const WrenfalLibrary& library, const std::string& conversation) {
    // A packet that cannot be made is reported here. The default PackError returned then only
    // fills the return type and says nothing about the cause.
    auto packet = CallPacket::make(library, conversation);
    EXPECT_TRUE(packet.ok());
    if (!packet.ok())
        return PackError{};
    return CallPacket::Review::from(std::move(packet).value()).packed();
}

// The call's opening messages sent straight from the files, each packed, in the order sent.
struct SentOpening {
    // The messages are kept beside the outcome even when sending fails, so a test can tell a
    // refusal before the first message from one halfway.
    Result<void, CallPacket::Failure> outcome;
    std::vector<QByteArray> messages;
};

// Takes the listing from the caller, so a test can change files after listing and before sending,
// or pass an empty listing. The offer "v=0" and the voice "marin" must stay the same as in
// openingFromMemory, or the bytes of the first message differ.
SentOpening sentOpening(const WrenfalLibrary& library,
                        const std::vector<std::shared_ptr<const CallSummary>>& listing,
                        const std::string& conversation) {
    std::vector<QByteArray> messages;
    // The callback holds a reference to the local vector, so it may be called only until send
    // returns. The outcome is stored first because the vector is moved out in the next statement.
    auto outcome =
        CallPacket::Opening::send(library, listing, conversation, "v=0", "marin",
                                  [&](QByteArray packed) { messages.push_back(std::move(packed)); });
    return {std::move(outcome), std::move(messages)};
}

SentOpening sentOpening(const WrenfalLibrary& library, const std::string& conversation) {
    ListingCache cache;
    return sentOpening(library, library.listing(cache), conversation);
}

// The same messages from the packet built in memory.
std::vector<QByteArray> openingFromMemory(const WrenfalLibrary& library, const std::string& conversation) {
    // Builds the list that send should produce: the opening with the heads first, then one message
    // for each dialogue in packet order. Three sample calls give 1 + 3 = 4 messages.
    const auto packet = CallPacket::make(library, conversation);
    EXPECT_TRUE(packet.ok());
    if (!packet.ok())
        return {};
    std::vector<QByteArray> messages{
        CallPacket::Opening::from(packet.value(), "v=0", "marin").packed().value()};
    for (const auto& turns : packet.value().turns)
        messages.push_back(turns.packed().value());
    return messages;
}

// `work` run on a thread allowed only the first `processors` of this process's processors.
template <class Work> auto onProcessors(std::size_t processors, Work work) {
    // On Linux the affinity belongs to a thread, and threads started from it inherit it. The work
    // therefore runs on a new thread: whatever threads it starts are limited too, while the test's
    // own thread keeps its processors.
    cpu_set_t all;
    CPU_ZERO(&all);
    EXPECT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t some;
    CPU_ZERO(&some);
    // Picks from the processors this process may use, not from number 0 up, since a container may
    // forbid the low ones. Allowed {2, 3, 5} with `processors` 2 gives {2, 3}. When fewer are
    // allowed than asked for, all of them are taken.
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && std::size_t(kept) < processors; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &some);
            ++kept;
        }
    }
    // Optional, because Work's result need not be default-constructible. The join below comes
    // before the read, so the value has been written by then.
    std::optional<std::invoke_result_t<Work>> result;
    std::thread([&] {
        EXPECT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
        result = work();
    }).join();
    return std::move(result).value();
}

// Gives each test a folder and a library of its own. The folder must stay declared before the
// library, whose initializer reads its path.
class CallPacketTest : public ::testing::Test {
protected:
    testing::TestFolder folder;
    WrenfalLibrary library{folder.path()};
};

// The heads of the sample calls, oldest first. A slash is written as `\/`. The call "c3" has
// neither focus nor end, and its keys are left out rather than set to null, while an empty
// `reviews` is still written.
constexpr auto headsJSON =
    R"([{"conversation":"a-1","at":"2025-01-01T10:00:00.000Z","focus":{"mode":"new"},"endedAt":"2025-01-01T10:05:00.000Z","reviews":[{"at":"2025-01-01T10:06:00.000Z","insights":[{"id":"i1","title":"T\/1","insight":"x"}]}]},)"
    R"({"conversation":"b_2","at":"2025-01-02T09:00:00.000Z","focus":{"mode":"continue","conversation":"a-1","id":"i1"},"endedAt":"2025-01-02T09:30:00.000Z","reviews":[]},)"
    R"({"conversation":"c3","at":"2025-01-03T08:00:00.000Z","reviews":[]}])";
// Both turns are the user's, but they come from different lives, "L2" and "L3", so they stay
// apart.
constexpr auto turnsB =
    R"({"type":"turns","conversation":"b_2","turns":[{"live":"L2","role":"user","text":"Go","start":1,"end":2},{"live":"L3","role":"user","text":"on","start":3,"end":4}]})";
constexpr auto turnsC = R"({"type":"turns","conversation":"c3","turns":[]})";
// The stored "Hello " (0 to 120) and "world/" (120 to 250.5) share live and role, so they appear
// as one turn from 0 to 250.5. "Hi" has another role and starts a new turn.
constexpr auto turnsA =
    R"({"type":"turns","conversation":"a-1","turns":[{"live":"L1","role":"user","text":"Hello world\/","start":0,"end":250.5},{"live":"L1","role":"assistant","text":"Hi","start":300,"end":400}]})";

TEST_F(CallPacketTest, ReviewOfTheMiddleCallCarriesTheWholeLibrary) {
    ASSERT_TRUE(testing::writeSampleCalls(library));
    ASSERT_TRUE(library.saveName("Ada/Lovelace").ok());

    const auto packet = CallPacket::make(library, "b_2");
    ASSERT_TRUE(packet.ok());
    // Compared as text rather than parsed JSON, so the order of keys and the escaping are fixed as
    // well. The dialogues come as b_2, c3, a-1, while the heads keep their order by age.
    const std::string expected = std::string(R"({"name":"Ada\/Lovelace","conversation":"b_2","calls":)") +
                                 headsJSON + R"(,"turns":[)" + turnsB + "," + turnsC + "," + turnsA + "]}";
    EXPECT_EQ(unpacked(CallPacket::Review::from(CallPacket(packet.value())).packed()), expected);

    // Straight from the files, it is the same stream.
    for (const char* conversation : {"a-1", "b_2", "c3"}) {
        SCOPED_TRACE(conversation);
        const auto body = streamed(library, conversation);
        ASSERT_TRUE(body.ok());
        // Compares the compressed bytes, so both ways must also cut and compress the text alike,
        // not merely inflate to the same JSON.
        EXPECT_EQ(body.value(), fromMemory(library, conversation).value());
    }
}

TEST_F(CallPacketTest, OpeningCarriesTheOfferVoiceAndHeads) {
    ASSERT_TRUE(testing::writeSampleCalls(library));
    ASSERT_TRUE(library.saveName("Ada/Lovelace").ok());

    const auto packet = CallPacket::make(library, "b_2");
    ASSERT_TRUE(packet.ok());
    const auto opening =
        CallPacket::Opening::from(packet.value(), "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n", "marin");
    // In this raw literal `\r\n` is backslash and letter, the JSON escape for the real line breaks
    // passed to `from` above.
    const std::string expected =
        std::string(R"({"type":"open","sdp":"v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n","voice":"marin",)") +
        R"("name":"Ada\/Lovelace","conversation":"b_2","calls":)" + headsJSON + "}";
    EXPECT_EQ(unpacked(opening.packed()), expected);

    // Each dialogue goes on the socket as a packet of its own, in packet order.
    ASSERT_EQ(packet.value().turns.size(), 3u);
    EXPECT_EQ(unpacked(packet.value().turns[0].packed()), turnsB);
    EXPECT_EQ(unpacked(packet.value().turns[1].packed()), turnsC);
    EXPECT_EQ(unpacked(packet.value().turns[2].packed()), turnsA);
    // The closing message is a constant apart from the packet. It is not among the messages that
    // send hands over: the comparison below expects the opening and the dialogues alone.
    EXPECT_EQ(std::string(callOpeningComplete), R"({"type":"complete"})");

    // Straight from the files, the same messages in the same order.
    for (const char* conversation : {"a-1", "b_2", "c3"}) {
        SCOPED_TRACE(conversation);
        const SentOpening sent = sentOpening(library, conversation);
        EXPECT_TRUE(sent.outcome.ok());
        EXPECT_EQ(sent.messages, openingFromMemory(library, conversation));
    }
}

TEST_F(CallPacketTest, TheCurrentCallComesFirstThenTheOthersNewestFirst) {
    ASSERT_TRUE(testing::writeSampleCalls(library));
    ASSERT_TRUE(library.saveName("Ada").ok());

    // Each case names the current call and the expected order of dialogues. With "b_2" current,
    // "c3" is the newest of the rest, then "a-1".
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"a-1", {"a-1", "c3", "b_2"}},
        {"b_2", {"b_2", "c3", "a-1"}},
        {"c3", {"c3", "b_2", "a-1"}},
    };
    for (const auto& [current, order] : cases) {
        SCOPED_TRACE(current);
        const auto packet = CallPacket::make(library, current);
        ASSERT_TRUE(packet.ok());
        std::vector<std::string> heads;
        std::vector<std::string> turns;
        for (const auto& head : packet.value().heads)
            heads.push_back(head.conversation);
        for (const auto& each : packet.value().turns)
            turns.push_back(each.conversation);
        // The heads do not depend on the current call; only the dialogues are reordered.
        EXPECT_EQ(heads, (std::vector<std::string>{"a-1", "b_2", "c3"}));
        EXPECT_EQ(turns, order);
        EXPECT_EQ(packet.value().name, "Ada");
        EXPECT_EQ(packet.value().conversation, current);
    }
}

TEST_F(CallPacketTest, FailsWithoutANameOrAStoredConversation) {
    ASSERT_TRUE(testing::writeSampleCalls(library));
    EXPECT_EQ(CallPacket::make(library, "b_2").error(), WrenfalAPIError::invalidPayload())
        << "no name saved yet";

    // A profile that is no JSON, one whose name is a number and one without a `name` key are
    // refused just like a missing profile.
    for (const char* profile : {"not json", R"({"name":7})", R"({"nom":"Ada"})"}) {
        SCOPED_TRACE(profile);
        std::ofstream(folder.path() / "profile.json", std::ios::trunc) << profile;
        EXPECT_EQ(CallPacket::make(library, "b_2").error(), WrenfalAPIError::invalidPayload());
    }

    // Saving a name replaces the last broken profile, so the failures below come from the
    // conversation or the folder and not from the name.
    ASSERT_TRUE(library.saveName("Ada").ok());
    EXPECT_TRUE(CallPacket::make(library, "b_2").ok());
    EXPECT_EQ(CallPacket::make(library, "d4").error(), WrenfalAPIError::invalidPayload());
    EXPECT_EQ(CallPacket::make(library, "").error(), WrenfalAPIError::invalidPayload());
    EXPECT_EQ(CallPacket::make(WrenfalLibrary(folder.path() / "missing"), "b_2").error(),
              WrenfalAPIError::invalidPayload());
}

TEST_F(CallPacketTest, AStreamedReviewFailsWithoutANameOrAListedConversation) {
    ASSERT_TRUE(testing::writeSampleCalls(library));
    // Converted once to the streaming Failure type, so that the comparisons with error() are
    // between equal types.
    const CallPacket::Review::Failure invalid = WrenfalAPIError::invalidPayload();
    EXPECT_EQ(streamed(library, "b_2").error(), invalid) << "no name saved yet";

    ASSERT_TRUE(library.saveName("Ada").ok());
    EXPECT_TRUE(streamed(library, "b_2").ok());
    EXPECT_EQ(streamed(library, "d4").error(), invalid);
    EXPECT_EQ(streamed(library, "").error(), invalid);
    // The name is saved and b_2's file is on disk, yet the call is refused: the conversation is
    // looked up in the listing passed in.
    EXPECT_EQ(CallPacket::Review::pack(library, {}, "b_2").error(), invalid) << "an empty listing";
}

TEST_F(CallPacketTest, AStreamedOpeningSendsNothingWithoutANameOrAListedConversation) {
    ASSERT_TRUE(testing::writeSampleCalls(library));
    const CallPacket::Failure invalid = WrenfalAPIError::invalidPayload();
    // Refused means the right error and not a single message. The ok() check stands first because
    // error() has meaning only after a failure.
    const auto refused = [&](const SentOpening& sent) {
        return !sent.outcome.ok() && sent.outcome.error() == invalid && sent.messages.empty();
    };
    EXPECT_TRUE(refused(sentOpening(library, "b_2"))) << "no name saved yet";

    ASSERT_TRUE(library.saveName("Ada").ok());
    EXPECT_EQ(sentOpening(library, "b_2").messages.size(), 4u);
    EXPECT_TRUE(refused(sentOpening(library, "d4")));
    EXPECT_TRUE(refused(sentOpening(library, "")));
    EXPECT_TRUE(refused(sentOpening(library, {}, "b_2"))) << "an empty listing";
}

// The heads come from the listing; each dialogue is read when its turn comes. A file changed in
// between gives what it holds then, and one that no longer reads as listed an empty dialogue. So for
// the review body and for the call's opening.
TEST_F(CallPacketTest, AStreamedPacketReadsEachFileAsItIsWhenItsTurnComes) {
    namespace fs = std::filesystem;
    const fs::path a = folder.path() / "calls" / "a-1.jsonl";
    const std::string turnsAEmpty = R"({"type":"turns","conversation":"a-1","turns":[]})";
    // Cuts the closing `]}` from turnsA, adds one more turn and closes it again. "More" is the
    // user's and follows the assistant's "Hi", so it is not joined to an earlier turn.
    const std::string turnsAMore = std::string(turnsA).substr(0, std::string(turnsA).size() - 2) +
                                   R"(,{"live":"L1","role":"user","text":"More","start":500,"end":501}]})";
    struct Change {
        const char* name;
        std::function<void()> make;
        std::string turns; // what the packet then sends for a-1
    };
    const Change changes[] = {
        {"appended",
         [&] {
             ASSERT_TRUE(library.append(CallTurn{"L1", "user", "More", 500, 501}, "a-1").ok());
         },
         turnsAMore},
        {"broken line appended", [&] { std::ofstream(a, std::ios::app) << "{\"type\":\"turn\",\n"; }, turnsA},
        {"deleted", [&] { fs::remove(a); }, turnsAEmpty},
        {"replaced by a link",
         [&] {
             // The link leads to the very same content, and the dialogue must still come out
             // empty: a link in place of the file does not count as the listed file.
             fs::rename(a, folder.path() / "elsewhere.jsonl");
             fs::create_symlink(folder.path() / "elsewhere.jsonl", a);
         },
         turnsAEmpty},
        {"now names another conversation",
         [&] {
             std::ofstream(a, std::ios::trunc)
                 << R"({"type":"call","conversation":"zz","at":"2025-01-01T10:00:00.000Z"})" << '\n';
         },
         turnsAEmpty},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Each case starts from an empty folder, or the link or renamed file of one case would
        // reach the next.
        fs::remove_all(folder.path());
        fs::create_directories(folder.path());
        ASSERT_TRUE(testing::writeSampleCalls(library));
        ASSERT_TRUE(library.saveName("Ada").ok());
        ListingCache cache;
        const auto listing = library.listing(cache);
        // This must stay between the listing and the packing. Made earlier, the change would
        // already show in the heads; made later, it would not be read at all.
        change.make();
        const auto body = CallPacket::Review::pack(library, listing, "b_2");
        ASSERT_TRUE(body.ok());
        const std::string packed = unpacked(body.value());
        EXPECT_NE(packed.find(R"("calls":)" + std::string(headsJSON)), std::string::npos)
            << "the heads are the listing's";
        // The search text runs to the closing `]}`, which fixes a-1 as the last dialogue, right
        // after c3, with nothing behind it.
        EXPECT_NE(packed.find(std::string(",") + turnsC + "," + change.turns + "]}"), std::string::npos)
            << packed;

        const SentOpening sent = sentOpening(library, listing, "b_2");
        ASSERT_TRUE(sent.outcome.ok());
        // Message 0 is the opening, 1 is b_2 as the current call, 2 is c3 and 3 is a-1, the only
        // one whose file has changed.
        ASSERT_EQ(sent.messages.size(), 4u);
        EXPECT_NE(unpacked(sent.messages[0]).find(R"("calls":)" + std::string(headsJSON) + "}"),
                  std::string::npos)
            << "the heads are the listing's";
        EXPECT_EQ(unpacked(sent.messages[2]), turnsC);
        EXPECT_EQ(unpacked(sent.messages[3]), change.turns);
    }
}

// Large texts are compressed in slices on several threads; the slices must join into one stream
// whose matches reach back across slice boundaries into the text before.
TEST_F(CallPacketTest, ALargeLibraryPacksIntoOneStream) {
    ASSERT_TRUE(library.saveName("Ada").ok());
    // A fixed seed gives the same letters on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string letters(3'000'000, ' ');
    for (char& c : letters)
        c = static_cast<char>('a' + random() % 26);
    // The block is 20,000 letters plus 4 bytes, which fits in DEFLATE's window of 32 KB, so each
    // copy can refer to the one before. The slash and the quote need escaping, and the two-byte é
    // can be split by a careless cut. 250 copies make 5,001,000 bytes.
    std::string block = letters.substr(0, 20'000) + "/\xc3\xa9\"";
    std::string repeated;
    while (repeated.size() < 5'000'000)
        repeated += block;

    const std::pair<const char*, std::string> cases[] = {{"random-letters", letters},
                                                         {"one-block-repeated", repeated}};
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(library.begin(name, CallFocus::fresh(), system_clock::now()).ok());
        ASSERT_TRUE(library.append(CallTurn{"L", "user", text, 0, 1}, name).ok());
        const auto packet = CallPacket::make(library, name);
        ASSERT_TRUE(packet.ok());
        const auto packed = CallPacket::Review::from(CallPacket(packet.value())).packed();
        ASSERT_TRUE(packed.ok());
        // In the second round the library holds the random letters as well, and the whole packet
        // must still be smaller than the repeated text alone.
        EXPECT_LT(packed.value().size(), static_cast<qsizetype>(text.size()));
        const auto json = nlohmann::ordered_json::parse(unpacked(packed));
        // Index 0 is the current call even in the second round, when the packet carries two
        // dialogues.
        EXPECT_EQ(json["turns"][0]["turns"][0]["text"], text);
        EXPECT_EQ(streamed(library, name).value(), packed.value()) << "straight from the files";
        EXPECT_EQ(sentOpening(library, name).messages, openingFromMemory(library, name))
            << "the call's opening";
    }
}

// Pieces are written and slices compressed on as many threads as there are processors, and joined
// in order: the stream is the same on one processor as on many.
TEST_F(CallPacketTest, TheStreamDoesNotDependOnTheNumberOfProcessors) {
    ASSERT_TRUE(library.saveName("Ada").ok());
    std::mt19937 random(11);
    for (int call = 0; call < 40; ++call) {
        const std::string id = "c" + std::to_string(call);
        // Start times at least a second apart leave no doubt which call is newer, and so in which
        // order the dialogues go.
        ASSERT_TRUE(library.begin(id, CallFocus::fresh(), system_clock::now() + call * 1s).ok());
        std::string text(1 + random() % 60'000, ' ');
        for (char& c : text)
            c = static_cast<char>('a' + random() % 4);
        // The roles alternate user, assistant, user, so the three turns of a call are not joined
        // although they share a live.
        for (int turn = 0; turn < 3; ++turn)
            ASSERT_TRUE(library.append(CallTurn{"L", turn == 1 ? "assistant" : "user", text, 0, 1}, id).ok());
    }
    ListingCache cache;
    // One listing serves all the runs below, so they differ in processors alone. This first run
    // uses whatever processors the process has and is the reference.
    const auto listing = library.listing(cache);
    const auto many = CallPacket::Review::pack(library, listing, "c7");
    ASSERT_TRUE(many.ok());
    EXPECT_EQ(many.value(), fromMemory(library, "c7").value());
    EXPECT_TRUE(inflateRaw(many.value()));
    EXPECT_EQ(sentOpening(library, listing, "c7").messages, openingFromMemory(library, "c7"))
        << "the call's opening";
    for (const std::size_t processors : {1, 2, 3}) {
        SCOPED_TRACE(processors);
        const auto few =
            onProcessors(processors, [&] { return CallPacket::Review::pack(library, listing, "c7"); });
        ASSERT_TRUE(few.ok());
        EXPECT_EQ(few.value(), many.value());
        const auto text = onProcessors(processors, [&] { return fromMemory(library, "c7"); });
        EXPECT_EQ(text.value(), many.value()) << "from memory";
        const auto opening = onProcessors(processors, [&] { return sentOpening(library, listing, "c7"); });
        EXPECT_TRUE(opening.outcome.ok());
        EXPECT_EQ(opening.messages, openingFromMemory(library, "c7")) << "the call's opening";
    }
}

} // namespace
} // namespace wrenfal
