#pragma once

#include "library/records.h"

#include <cstddef>

namespace wrenfal::json {

// Nearly every line of a conversation is a turn as the library writes it:
// {"type":"turn","live":"…","role":"…","text":"…","start":1,"end":2}, with no
// white space, no \u escape and plain decimal numbers. Such a line is checked
// here byte by byte, which costs a fraction of the full parse, and is known to
// be one the full check keeps as a turn. In text whose UTF-8 is known to be
// valid, gives the length of the line at `data` when it is such a turn line
// ending at a line feed or at `length`, and 0 for anything else, which then
// needs the full check: 0 never means "bad".
std::size_t plainTurnLine(const char* data, std::size_t length);

// The same check, which also reads such a line into `into`, exactly as the full
// parse reads it (its escapes undone, its numbers rounded alike). Also 0 for a
// number of more than 19 digits, left to the full parse; `into` is left as it
// was when the result is 0.
std::size_t plainTurnLine(const char* data, std::size_t length, CallTurn& into);

} // namespace wrenfal::json
