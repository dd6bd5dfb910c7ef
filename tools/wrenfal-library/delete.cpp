/*
 * Moves one conversation, named by its exact ID, to the home trash. The ID is looked up in the
 * listing first, so an unknown or unfinished conversation is refused before the trash is even
 * located. Each refusal is a ToolError, and success prints where the file went.
 */
#include "library/trash.h"
#include "subcommand.h"

#include <algorithm>
#include <chrono>

namespace wrenfal::tool {
namespace {

Outcome runDelete(const Invocation& invocation) {
    if (invocation.args.size() != 1) {
        // Both arms are wrapped in Outcome to give the conditional one type. With two or more
        // arguments, the second is the first surplus one and is the one named.
        return invocation.args.empty() ? Outcome(ToolError{"delete takes ID, the conversation to delete"})
                                       : Outcome(unexpectedArgument(deleteCommand, invocation.args[1]));
    }
    const std::string& id = invocation.args.front();
    const auto listed = invocation.library.listing();
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&](const CallSummary& call) { return call.conversation == id; });
    if (found == listed.end()) {
        return ToolError{"no conversation \"" + id + "\" in " + invocation.library.folder().string()};
    }
    // A call may be writing to it now; the app ends it, and then it can go.
    if (found->isUnfinished()) {
        return ToolError{"conversation \"" + id +
                         "\" is not finished (a call may be writing to it); nothing was deleted"};
    }
    const auto home = trash::homeTrash();
    // Without a home trash the command stops here; it does not fall back to deleting for good.
    if (!home) {
        return ToolError{"delete " + id + ": " + describe(TrashError{TrashError::Kind::noHomeTrash, {}})};
    }
    const auto trashed = invocation.library.moveToTrash(id, *home, std::chrono::system_clock::now());
    if (!trashed) {
        return ToolError{"delete " + id + ": " + describe(trashed.error())};
    }
    invocation.out << "moved conversation " << id << " to the trash: " << trashed.value().file.string()
                   << '\n';
    return Exit::success;
}

} // namespace

const Subcommand deleteCommand{"delete", "ID", "moves one conversation to the desktop's trash", runDelete};

} // namespace wrenfal::tool
