#pragma once

#include "library/library.h"
#include "user_display.h"

#include <string>
#include <string_view>
#include <vector>

namespace wrenfal::tool {

// The export as a readable Markdown file: a section per conversation headed by its date, holding
// its insights and notes, or what each side said.
std::string markdownExport(const std::vector<CallRecord>& calls, ExportKind kind, const UserDisplay& display);

// A stored text as Markdown that shows it as written: characters Markdown would read as markup are
// escaped, except in bare links, which viewers link as they stand; each line ("\r\n", "\r" or "\n")
// starts at the margin (four spaces would make it code); control characters and direction overrides
// are visible escapes. `followsText`: its first line follows other text without a space between.
std::string markdownText(std::string_view text, bool followsText = false);

} // namespace wrenfal::tool
