#pragma once

namespace wrenfal {

// The application's reverse-DNS id, set once in the top CMakeLists.txt: the desktop entry, the icon and
// the settings file are named by it, and so are the one-app-per-library lock and the voice thread.
inline constexpr char applicationIdentifier[] = WRENFAL_APP_ID;

} // namespace wrenfal
