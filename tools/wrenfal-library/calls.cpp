#include "library/json_write.h"
#include "subcommand.h"

namespace wrenfal::tool {
namespace {

// One conversation as one line, its fields in declaration order and absent optional fields left out,
// written piece by piece: a conversation of millions of turns never becomes one JSON tree.
void writeRecord(std::ostream& out, const CallRecord& record) {
    json::Object head;
    head["conversation"] = record.conversation;
    head["at"] = record.at;
    if (record.focus) {
        head["focus"] = json::encode(*record.focus);
    }
    if (record.endedAt) {
        head["endedAt"] = *record.endedAt;
    }
    std::string opening = json::compact(head, json::Slashes::plain);
    opening.pop_back(); // the closing brace; the lists follow
    out << opening << R"(,"turns":[)";
    const char* separator = "";
    for (const CallTurn& turn : record.turns) {
        out << separator << json::compact(json::encode(turn), json::Slashes::plain);
        separator = ",";
    }
    out << R"(],"reviews":[)";
    separator = "";
    for (const CallReview& review : record.reviews) {
        out << separator << json::compact(json::encode(review), json::Slashes::plain);
        separator = ",";
    }
    out << "]}\n";
}

Outcome runCalls(const Invocation& invocation) {
    if (!invocation.args.empty()) {
        return unexpectedArgument(callsCommand, invocation.args.front());
    }
    std::vector<CallRecord> records = invocation.library.calls();
    for (CallRecord& record : records) {
        writeRecord(invocation.out, record);
        record = CallRecord{}; // printed: its memory goes back before the next is written
    }
    return Exit::success;
}

} // namespace

const Subcommand callsCommand{"calls", "", "every readable conversation, one JSON object a line", runCalls};

} // namespace wrenfal::tool
