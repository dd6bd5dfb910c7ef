/*
 * Writes one conversation of the library to the output stream as the bytes of a packet. The kind,
 * the id and the options are checked before the library is listed, so a wrong command line fails
 * without reading it. A review is packed straight from the listing, while an opening is first
 * built from its two options and then packed. Both end in one result, so failures of either kind
 * are turned into messages in one place.
 */
#include "service/call_packet.h"
#include "subcommand.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <variant>

namespace wrenfal::tool {
namespace {

// Built only once both options were given, though either may be empty: `--sdp=` yields an empty
// text.
struct OpeningOptions {
    std::string sdp;
    std::string voice;
};

// `--sdp TEXT` and `--voice VOICE` (or `--sdp=TEXT`, `--voice=VOICE`), each once, after the id.
Result<OpeningOptions, ToolError> openingOptions(const std::vector<std::string>& args) {
    // Unset means not given, which an empty string could not tell from `--sdp=`.
    std::optional<std::string> sdp;
    std::optional<std::string> voice;
    // Each name points at the local it fills, so one loop body parses, stores and detects repeats
    // for both.
    const std::pair<std::string_view, std::optional<std::string>*> options[] = {{"--sdp", &sdp},
                                                                                {"--voice", &voice}};
    // Words 0 and 1 are the kind and the id, which the caller has checked are there.
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& word = args[i];
        const auto option = std::find_if(std::begin(options), std::end(options), [&](const auto& entry) {
            // The index stays inside the word, since an equal word is caught first and a longer
            // one has a character there. "--sdpx" has "x" in that place and does not match.
            return word == entry.first || (word.starts_with(entry.first) && word[entry.first.size()] == '=');
        });
        if (option == std::end(options)) {
            return unexpectedArgument(packCommand, word);
        }
        const auto& [name, value] = *option;
        if (value->has_value()) {
            return ToolError{std::string(name) + " given twice"};
        }
        // Only the first "=" separates: "--sdp=a=b" gives "a=b". A bare name takes the next word
        // whatever it looks like, and the increment keeps the loop from reading that word as an
        // option.
        if (word != name) {
            *value = word.substr(name.size() + 1);
        } else if (i + 1 < args.size()) {
            *value = args[++i];
        } else {
            return ToolError{std::string(name) + " needs a value"};
        }
    }
    if (!sdp || !voice) {
        return ToolError{"pack opening needs --sdp TEXT and --voice VOICE"};
    }
    return OpeningOptions{std::move(*sdp), std::move(*voice)};
}

// The opening's first message alone, its heads from the listing.
Result<QByteArray, CallPacket::Failure>
packedOpening(const WrenfalLibrary& library, const std::vector<std::shared_ptr<const CallSummary>>& listing,
              const std::string& conversation, OpeningOptions options) {
    const auto opening = CallPacket::Opening::from(library, listing, conversation, std::move(options.sdp),
                                                   std::move(options.voice));
    if (!opening) {
        // Wrapped in the failure type of both kinds, so that the caller can look for a `PackError`
        // whichever step failed.
        return CallPacket::Failure{opening.error()};
    }
    auto packed = opening.value().packed();
    if (!packed) {
        return CallPacket::Failure{packed.error()};
    }
    return std::move(packed).value();
}

Outcome runPack(const Invocation& invocation) {
    const auto& args = invocation.args;
    // Emptiness is tested first, as the other tests read `args[0]`.
    if (args.empty() || (args[0] != "review" && args[0] != "opening")) {
        return ToolError{args.empty() ? "pack needs a kind: review or opening"
                                      : "unknown packet kind \"" + args[0] + "\": review or opening"};
    }
    if (args.size() < 2) {
        return ToolError{"pack " + args[0] + " needs a conversation id"};
    }
    const bool review = args[0] == "review";
    if (review && args.size() > 2) {
        return unexpectedArgument(packCommand, args[2]);
    }
    // Filled for an opening only; the conditional below dereferences it in that branch alone.
    std::optional<OpeningOptions> opening;
    if (!review) {
        auto options = openingOptions(args);
        if (!options) {
            return options.error();
        }
        opening = std::move(options).value();
    }

    const std::string& conversation = args[1];
    ListingCache cache;
    const auto listing = invocation.library.listing(cache);
    const auto packed = review
                            ? CallPacket::Review::pack(invocation.library, listing, conversation)
                            : packedOpening(invocation.library, listing, conversation, std::move(*opening));
    if (!packed) {
        if (const auto* failed = std::get_if<PackError>(&packed.error())) {
            return ToolError{failed->text().toStdString()};
        }
        // The packet builder says only "invalid payload"; tell the two causes apart for the reader.
        if (!invocation.library.name()) {
            return ToolError{"no name saved in the library (profile.json is missing or unreadable)"};
        }
        return ToolError{"no conversation \"" + conversation + "\" in the library"};
    }
    // Written with an explicit length because compressed bytes may include zeros, and with no
    // newline, which would become part of the packet.
    invocation.out.write(packed.value().constData(), packed.value().size());
    return Exit::success;
}

} // namespace

const Subcommand packCommand{"pack", "review|opening CONVERSATION [--sdp TEXT --voice VOICE]",
                             "a packed packet's bytes (raw DEFLATE), to standard output", runPack};

} // namespace wrenfal::tool
