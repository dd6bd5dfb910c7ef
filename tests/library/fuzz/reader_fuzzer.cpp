// Any bytes, read as a conversation file and as a review reply: no crash, no undefined behaviour,
// the whole-file pass (with turn lines of the written shape read by their own byte check) agrees
// with reading line by line bit for bit, counting the turns agrees with reading them, and whatever
// is read writes out as lines that read back equal.
#include "library/conversation_reader.h"
#include "library/json_read.h"
#include "library/json_turn_line.h"
#include "library/json_write.h"
#include "library/records.h"
#include "tests/library/turn_bits.h"

#include <cstdint>
#include <cstdlib>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace wrenfal;

// A line as the library writes it: "type" first, then the record's own keys beside it.
std::string line(std::string_view type, const json::Object& fields) {
    return json::compact(json::typed(type, fields), json::Slashes::plain) + '\n';
}

std::string linesOf(const CallRecord& record) {
    json::Object opening;
    opening["conversation"] = record.conversation;
    opening["at"] = record.at;
    if (record.focus) {
        opening["focus"] = json::encode(*record.focus);
    }
    std::string text = line("call", opening);
    for (const CallTurn& turn : record.turns) {
        text += line("turn", json::encode(turn));
    }
    if (record.endedAt) {
        json::Object ending;
        ending["at"] = *record.endedAt;
        text += line("end", ending);
    }
    for (const CallReview& review : record.reviews) {
        text += line("review", json::encode(review));
    }
    return text;
}

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::vector<SkippedLine> skippedWhole, skippedByLine;
    const auto whole = ConversationReader(ConversationReader::Batching::wholeFile).read(text, &skippedWhole);
    const auto byLine =
        ConversationReader(ConversationReader::Batching::lineByLine).read(text, &skippedByLine);
    require(whole == byLine && skippedWhole == skippedByLine);
    require(!whole || testing::sameBits(whole->turns, byLine->turns));
    // The bytes after the text only pad it: what they hold must not matter.
    std::string padded(text);
    for (std::size_t i = 0; i < ConversationReader::padding; ++i) {
        padded += "\"{[1\\"[i % 5];
    }
    std::vector<SkippedLine> skippedPadded;
    const auto overPadding = ConversationReader().read(padded.data(), size, padded.size(), &skippedPadded);
    require(overPadding == whole && skippedPadded == skippedWhole);

    // Counting turns (with the byte check of turn lines) reads every line as the full check does.
    std::vector<SkippedLine> skippedCounted, skippedCountedByLine;
    const auto counted = ConversationReader().summarize(text, &skippedCounted);
    const auto countedByLine =
        ConversationReader(ConversationReader::Batching::lineByLine).summarize(text, &skippedCountedByLine);
    require(counted == countedByLine && skippedCounted == skippedCountedByLine);
    require(skippedCounted == skippedWhole && counted.has_value() == whole.has_value());
    if (whole) {
        require(*counted == CallSummary{whole->conversation, whole->at, whole->focus, whole->endedAt,
                                        whole->turns.size(), whole->reviews});
    }

    // Each line the byte check reads is the turn the full parse reads from it, with an opening line
    // before it, since the input rarely has one of its own.
    if (simdjson::validate_utf8(text.data(), text.size())) {
        for (std::size_t from = 0; from < size;) {
            const auto feed = text.find('\n', from);
            const auto to = feed == text.npos ? size : feed;
            CallTurn turn;
            if (json::plainTurnLine(text.data() + from, to - from, turn)) {
                const std::string alone = std::string(R"({"type":"call","conversation":"c","at":"a"})") +
                                          "\n" + std::string(text.substr(from, to - from));
                const auto full = ConversationReader(ConversationReader::Batching::lineByLine).read(alone);
                require(full && full->turns.size() == 1 && testing::sameBits(full->turns.front(), turn));
            }
            from = to + 1;
        }
    }

    if (const auto record = CallRecord::fromText(text)) {
        require(record == whole);
        require(record->dialogue().size() <= record->turns.size());
        const auto again = CallRecord::fromText(linesOf(*record));
        require(again.has_value() && *again == *record);
    }

    if (const auto review = json::parseReview(text)) {
        const auto again = json::parseReview(json::compact(json::encode(*review), json::Slashes::escaped));
        require(again.has_value() && *again == *review);
    }
    return 0;
}
