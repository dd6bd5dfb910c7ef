// wrenfal-genlibrary N M DIR: writes a synthetic library of N conversations with M turn lines each.
// wrenfal-genlibrary --years N DIR: years of daily use, N conversations 8 h apart (see yearsOfUse).
#include "bench/library/synthetic_library.h"

#include <charconv>
#include <iostream>
#include <optional>
#include <string_view>

namespace {

// Accepts a word only if it is digits from end to end: "12x" parses as 12 but stops before the x,
// so it gives nothing, as do an empty word, a sign and a number too large for size_t.
std::optional<std::size_t> count(std::string_view word) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

int main(int argc, char** argv) {
    const bool years = argc == 4 && std::string_view(argv[1]) == "--years";
    // argc is tested before any argument is read, so a wrong number of words leaves both values
    // empty and ends in the usage text.
    const std::optional<std::size_t> conversations = argc == 4 ? count(argv[years ? 2 : 1]) : std::nullopt;
    // In the --years form the turn count comes from yearsOfUse; the 0 here is not used for the
    // shape and only lets the check below pass.
    const std::optional<std::size_t> turnLines = years       ? std::optional<std::size_t>(0)
                                                 : argc == 4 ? count(argv[2])
                                                             : std::nullopt;
    if (!conversations || !turnLines) {
        std::cerr << "usage: wrenfal-genlibrary CONVERSATIONS TURN_LINES DIR\n"
                     "       wrenfal-genlibrary --years CONVERSATIONS DIR\n";
        return 2;
    }
    const auto shape = years ? wrenfal::bench::yearsOfUse(*conversations)
                             : wrenfal::bench::SyntheticLibraryShape{*conversations, *turnLines, 1};
    const auto stats = wrenfal::bench::generateLibrary(argv[3], shape);
    if (!stats) {
        std::cerr << "wrenfal-genlibrary: " << stats.error() << '\n';
        return 2;
    }
    std::cout << stats.value().files << " files, " << stats.value().lines << " lines, " << stats.value().bytes
              << " bytes\n";
    return 0;
}
