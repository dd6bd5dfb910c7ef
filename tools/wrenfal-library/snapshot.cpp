#include "library/json_write.h"
#include "subcommand.h"

namespace wrenfal::tool {
namespace {

Outcome runSnapshot(const Invocation& invocation) {
    if (!invocation.args.empty()) {
        return unexpectedArgument(snapshotCommand, invocation.args.front());
    }
    // Nothing is configured, under review or failed from the tool's point of view.
    const TreeSnapshot snapshot = invocation.library.garden(false, false, false);
    invocation.out << json::compact(json::encode(snapshot), json::Slashes::plain) << '\n';
    return Exit::success;
}

} // namespace

const Subcommand snapshotCommand{"snapshot", "", "the thought tree and timeline as one JSON object",
                                 runSnapshot};

} // namespace wrenfal::tool
