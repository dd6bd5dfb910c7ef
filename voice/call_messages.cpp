/*
 * Turns the JSON text of a call into typed values and wraps events for sending on. Both readers go
 * through parseTyped, which checks the nesting before it parses and then requires an object with a
 * text type; each reader then picks its result by that type. Malformed text gives an empty
 * optional and no exception. No state is kept between calls.
 */
#include "voice/call_messages.h"

#include "library/json_write.h"
#include "service/json_depth.h"
#include "voice/rtc/voice_log.h"

#include <nlohmann/json.hpp>

namespace wrenfal {
namespace {

using Json = nlohmann::ordered_json;

constexpr char inputDelta[] = "session.input_transcript.delta";
constexpr char outputDelta[] = "session.output_transcript.delta";
constexpr char sessionClosed[] = "session.closed";

// Null for a missing key and for a value that is not text. The pointer leads into `object` and
// holds only while that is neither moved nor changed.
const std::string* textField(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// Whole numbers are converted too: 1200 reads as 1200.0, but "1200" in quotes gives nothing.
std::optional<double> numberField(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

// A message: a JSON object with a text "type".
struct Typed {
    Json object;
    std::string type;
};

// Nothing for anything else (including text that is not UTF-8). `what` names
// the text's source in the log.
std::optional<Typed> parseTyped(const std::string& text, const char* what) {
    // The writer recurses, so the sender must not choose the depth.
    if (!jsonDepthWithin(text)) {
        qCWarning(voiceLog) << what << "dropped: nested deeper than" << maxJsonDepth << "levels";
        return std::nullopt;
    }
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // test catches.
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    const std::string* type = textField(value, "type");
    if (!type)
        return std::nullopt;
    std::string kind = *type; // copied before the object it points into moves
    return Typed{std::move(value), std::move(kind)};
}

} // namespace

std::optional<ServiceMessage> readServiceMessage(const std::string& text) {
    const auto typed = parseTyped(text, "service message");
    if (!typed)
        return std::nullopt;
    const Json& message = typed->object;
    const std::string& type = typed->type;
    if (type == "answer") {
        const std::string* sdp = textField(message, "sdp");
        if (!sdp)
            return std::nullopt;
        const std::string* live = textField(message, "live");
        // A missing or non-text "live" does not reject the answer; only "sdp" is required.
        return ServiceAnswer{*sdp, live ? *live : std::string()};
    }
    if (type == "send") {
        const auto event = message.find("event");
        if (event == message.end() || !(event->is_object() || event->is_array()))
            return std::nullopt;
        return ServiceSend{json::compact(*event, json::Slashes::escaped)};
    }
    if (type == "hangup")
        return ServiceHangUp{};
    return std::nullopt;
}

std::optional<LiveEvent> readLiveEvent(const std::string& bytes) {
    const auto typed = parseTyped(bytes, "data channel event");
    if (!typed)
        return std::nullopt;
    const Json& event = typed->object;
    const std::string& type = typed->type;
    if (type == inputDelta || type == outputDelta) {
        const std::string* delta = textField(event, "delta");
        const auto start = numberField(event, "start_ms");
        const auto end = numberField(event, "end_ms");
        // An incomplete delta still counts as a transcript, so the caller can tell it from text
        // that could not be read.
        if (!delta || !start || !end)
            return LiveTranscript{};
        // An input delta "Hi" from 100 to 400 becomes a "user" turn with those times.
        return LiveTranscript{CallTurn{{}, type == inputDelta ? "user" : "assistant", *delta, *start, *end}};
    }
    if (type == sessionClosed)
        return LiveClosed{};
    return LiveOther{};
}

// The event is pasted in unquoted and unchecked, so it must already be valid JSON: {"a":1} becomes
// {"type":"event","event":{"a":1}}.
std::string relayedEvent(const std::string& event) {
    return R"({"type":"event","event":)" + event + "}";
}

} // namespace wrenfal
