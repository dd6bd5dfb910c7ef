#include "service/call_packet.h"
#include "subcommand.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace wrenfal::tool {
namespace {

struct OpeningOptions {
    std::string sdp;
    std::string voice;
};

// `--sdp TEXT` and `--voice VOICE` (or `--sdp=TEXT`, `--voice=VOICE`), each once, after the id.
Result<OpeningOptions, ToolError> openingOptions(const std::vector<std::string>& args) {
    std::optional<std::string> sdp;
    std::optional<std::string> voice;
    const std::pair<std::string_view, std::optional<std::string>*> options[] = {{"--sdp", &sdp},
                                                                                {"--voice", &voice}};
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& word = args[i];
        const auto option = std::find_if(std::begin(options), std::end(options), [&](const auto& entry) {
            return word == entry.first || (word.starts_with(entry.first) && word[entry.first.size()] == '=');
        });
        if (option == std::end(options)) {
            return unexpectedArgument(packCommand, word);
        }
        const auto& [name, value] = *option;
        if (value->has_value()) {
            return ToolError{std::string(name) + " given twice"};
        }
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

Outcome runPack(const Invocation& invocation) {
    const auto& args = invocation.args;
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
    std::optional<OpeningOptions> opening;
    if (!review) {
        auto options = openingOptions(args);
        if (!options) {
            return options.error();
        }
        opening = std::move(options).value();
    }

    const std::string& conversation = args[1];
    auto packet = CallPacket::make(invocation.library, conversation);
    if (!packet) {
        // The packet builder says only "invalid payload"; tell the two causes apart for the reader.
        if (!invocation.library.name()) {
            return ToolError{"no name saved in the library (profile.json is missing or unreadable)"};
        }
        return ToolError{"no conversation \"" + conversation + "\" in the library"};
    }
    const auto packed =
        review ? CallPacket::Review::from(std::move(packet).value()).packed()
               : CallPacket::Opening::from(packet.value(), opening->sdp, opening->voice).packed();
    if (!packed) {
        return ToolError{packed.error().text().toStdString()};
    }
    invocation.out.write(packed.value().constData(), packed.value().size());
    return Exit::success;
}

} // namespace

const Subcommand packCommand{"pack", "review|opening CONVERSATION [--sdp TEXT --voice VOICE]",
                             "a packed packet's bytes (raw DEFLATE), to standard output", runPack};

} // namespace wrenfal::tool
