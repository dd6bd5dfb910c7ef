#pragma once

#include "records.h"

#include <optional>
#include <simdjson.h>
#include <string_view>

namespace wrenfal::json {

// A review over a simdjson On-Demand value. It walks every field of the object,
// so a truncated or malformed object is rejected rather than half-read. Unknown
// keys are ignored; a missing or mistyped required key gives nothing.
std::optional<CallReview> readReview(simdjson::ondemand::value value);

// Convenience for a single JSON document holding one review object.
std::optional<CallReview> parseReview(std::string_view text);

} // namespace wrenfal::json
