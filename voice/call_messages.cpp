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

// A JSON object, or nothing for anything else (including text that is not
// UTF-8). `what` names the text's source in the log.
std::optional<Json> parseObject(const std::string& text, const char* what) {
    // The writer recurses, so the sender must not choose the depth.
    if (!jsonDepthWithin(text)) {
        qCWarning(voiceLog) << what << "dropped: nested deeper than" << maxJsonDepth << "levels";
        return std::nullopt;
    }
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

const std::string* textField(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

std::optional<double> numberField(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

} // namespace

std::optional<ServiceMessage> readServiceMessage(const std::string& text) {
    const auto message = parseObject(text, "service message");
    if (!message)
        return std::nullopt;
    const std::string* type = textField(*message, "type");
    if (!type)
        return std::nullopt;
    if (*type == "answer") {
        const std::string* sdp = textField(*message, "sdp");
        if (!sdp)
            return std::nullopt;
        const std::string* live = textField(*message, "live");
        return ServiceAnswer{*sdp, live ? *live : std::string()};
    }
    if (*type == "send") {
        const auto event = message->find("event");
        if (event == message->end() || !(event->is_object() || event->is_array()))
            return std::nullopt;
        return ServiceSend{json::compact(*event, json::Slashes::escaped)};
    }
    if (*type == "hangup")
        return ServiceHangUp{};
    return std::nullopt;
}

std::optional<LiveEvent> readLiveEvent(const std::string& bytes) {
    const auto event = parseObject(bytes, "data channel event");
    if (!event)
        return std::nullopt;
    const std::string* type = textField(*event, "type");
    if (!type)
        return std::nullopt;
    if (*type == inputDelta || *type == outputDelta) {
        const std::string* delta = textField(*event, "delta");
        const auto start = numberField(*event, "start_ms");
        const auto end = numberField(*event, "end_ms");
        if (!delta || !start || !end)
            return LiveTranscript{};
        return LiveTranscript{CallTurn{{}, *type == inputDelta ? "user" : "assistant", *delta, *start, *end}};
    }
    if (*type == sessionClosed)
        return LiveClosed{};
    return LiveOther{};
}

std::string relayedEvent(const std::string& event) {
    return R"({"type":"event","event":)" + event + "}";
}

} // namespace wrenfal
