#pragma once

#include "records.h"

#include <optional>
#include <simdjson.h>
#include <string_view>

namespace wrenfal::json {

// Readers over simdjson On-Demand values. Each walks every field of its object,
// so a truncated or malformed object is rejected rather than half-read. Unknown
// keys are ignored; a missing or mistyped required key gives nothing.
std::optional<CallFocus> readFocus(simdjson::ondemand::value value);
std::optional<CallTurn> readTurn(simdjson::ondemand::value value);
std::optional<CallReview> readReview(simdjson::ondemand::value value);

// Convenience for a single JSON document holding one review object.
std::optional<CallReview> parseReview(std::string_view text);

} // namespace wrenfal::json
