#pragma once

// The first text of a kind costs far more than the next: the font files and the fallback face for Chinese
// are opened, shaping tables read, the date formatters made. The window does this once while the splash
// shows, so that the garden's first frames do not.

#include "prefs/language.h"

namespace wrenfal {

// Sets a line of Latin, Chinese and digits in every size the garden draws, and formats a date in each
// of the garden's formats, in `language`.
void warmGardenText(WrenfalLanguage language);

} // namespace wrenfal
