#include "library/json_write.h"
#include "subcommand.h"

namespace wrenfal::tool {
namespace {

// One conversation as one line: its fields in declaration order, absent optional fields left out.
json::Object encodeRecord(const CallRecord& record) {
    json::Object object;
    object["conversation"] = record.conversation;
    object["at"] = record.at;
    if (record.focus) {
        object["focus"] = json::encode(*record.focus);
    }
    if (record.endedAt) {
        object["endedAt"] = *record.endedAt;
    }
    json::Object& turns = object["turns"] = json::Object::array();
    for (const CallTurn& turn : record.turns) {
        turns.push_back(json::encode(turn));
    }
    json::Object& reviews = object["reviews"] = json::Object::array();
    for (const CallReview& review : record.reviews) {
        reviews.push_back(json::encode(review));
    }
    return object;
}

Outcome runCalls(const Invocation& invocation) {
    if (!invocation.args.empty()) {
        return unexpectedArgument(callsCommand, invocation.args.front());
    }
    for (const CallRecord& record : invocation.library.calls()) {
        invocation.out << json::compact(encodeRecord(record), json::Slashes::plain) << '\n';
    }
    return Exit::success;
}

} // namespace

const Subcommand callsCommand{"calls", "", "every readable conversation, one JSON object a line", runCalls};

} // namespace wrenfal::tool
