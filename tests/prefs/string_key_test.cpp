// Every visible text is written in code in its Simplified Chinese form, which is its key in the string
// table. So every string literal in the program's sources that holds Chinese text is a key of the table,
// or one of the few texts below that are shown, or used, as they are in every language. The tests'
// and benchmarks' own literals are the data they feed in (conversations, names, dates), not keys.

#include "prefs/strings.h"

#include <QSet>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace wrenfal;

namespace {

struct Literal {
    std::string text; // decoded, UTF-8
    int line = 0;

    bool operator==(const Literal&) const = default;
};

bool isIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The string literals of one C++ source, comments and character literals skipped, escapes decoded and
// adjacent literals joined as the compiler joins them.
class LiteralScanner {
public:
    explicit LiteralScanner(std::string_view source)
        : source_(source) {}

    std::vector<Literal> scan() {
        while (at_ < source_.size()) {
            const char c = source_[at_];
            if (c == '\n') {
                ++line_;
                ++at_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++at_;
            } else if (source_.substr(at_, 2) == "//") {
                while (at_ < source_.size() && source_[at_] != '\n')
                    ++at_;
            } else if (source_.substr(at_, 2) == "/*") {
                const std::size_t end = source_.find("*/", at_ + 2);
                skipTo(end == std::string_view::npos ? source_.size() : end + 2);
            } else if (c == '"') {
                readString(false);
            } else if (c == '\'') {
                flush();
                skipCharacter();
            } else if (isIdentifierChar(c)) {
                readWord();
            } else {
                flush();
                ++at_;
            }
        }
        flush();
        return std::move(found_);
    }

private:
    void skipTo(std::size_t end) {
        for (; at_ < end; ++at_)
            line_ += source_[at_] == '\n' ? 1 : 0;
    }

    // An identifier, a number, or the prefix of a string literal (u8, u, U, L, R and their pairs).
    void readWord() {
        const std::size_t start = at_;
        while (at_ < source_.size() && isIdentifierChar(source_[at_]))
            ++at_;
        const std::string_view word = source_.substr(start, at_ - start);
        const bool quoted = at_ < source_.size() && source_[at_] == '"';
        if (quoted && (word == "u8" || word == "u" || word == "U" || word == "L")) {
            readString(false);
        } else if (quoted && (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
            readString(true);
        } else {
            flush();
            // A digit separator (1'000) is not the start of a character literal.
            if (at_ < source_.size() && source_[at_] == '\'' && word.front() >= '0' && word.front() <= '9') {
                ++at_;
            }
        }
    }

    void readString(bool raw) {
        if (!pending_)
            pending_ = Literal{{}, line_};
        ++at_; // the opening quote
        if (raw) {
            const std::size_t open = source_.find('(', at_);
            const std::string closing = ")" + std::string(source_.substr(at_, open - at_)) + "\"";
            const std::size_t end = source_.find(closing, open);
            const std::size_t stop = end == std::string_view::npos ? source_.size() : end;
            pending_->text += source_.substr(open + 1, stop - open - 1);
            skipTo(std::min(source_.size(), stop + closing.size()));
        } else {
            while (at_ < source_.size() && source_[at_] != '"' && source_[at_] != '\n') {
                if (source_[at_] == '\\')
                    readEscape();
                else
                    pending_->text += source_[at_++];
            }
            ++at_; // the closing quote
        }
        // A user-defined suffix (_s, _ba) belongs to the literal.
        while (at_ < source_.size() && isIdentifierChar(source_[at_]))
            ++at_;
    }

    void readEscape() {
        ++at_;
        const char c = at_ < source_.size() ? source_[at_++] : '\\';
        switch (c) {
        case 'n':
            pending_->text += '\n';
            return;
        case 't':
            pending_->text += '\t';
            return;
        case 'r':
            pending_->text += '\r';
            return;
        case 'u':
        case 'U': {
            const std::size_t digits = c == 'u' ? 4 : 8;
            appendUtf8(pending_->text, static_cast<char32_t>(std::stoul(
                                           std::string(source_.substr(at_, digits)), nullptr, 16)));
            at_ += digits;
            return;
        }
        default:
            // \\, \", \' stand for themselves; other escapes (\x, octal) are kept as written, which no key
            // is.
            if (c != '\\' && c != '"' && c != '\'')
                pending_->text += '\\';
            pending_->text += c;
        }
    }

    void skipCharacter() {
        ++at_;
        while (at_ < source_.size() && source_[at_] != '\'' && source_[at_] != '\n')
            at_ += source_[at_] == '\\' ? 2 : 1;
        ++at_;
    }

    void flush() {
        if (pending_)
            found_.push_back(*std::exchange(pending_, std::nullopt));
    }

    std::string_view source_;
    std::size_t at_ = 0;
    int line_ = 1;
    std::optional<Literal> pending_;
    std::vector<Literal> found_;
};

std::vector<Literal> literalsOf(std::string_view source) {
    return LiteralScanner(source).scan();
}

bool holdsChinese(const QString& text) {
    for (const char32_t code : text.toUcs4()) {
        // CJK punctuation, ideographs (and extension A) and the full-width forms.
        if ((code >= 0x3000 && code <= 0x303F) || (code >= 0x3400 && code <= 0x4DBF) ||
            (code >= 0x4E00 && code <= 0x9FFF) || (code >= 0xFF00 && code <= 0xFFEF))
            return true;
    }
    return false;
}

// The Chinese texts of the program that are not keys, each with where it stands and why.
struct NotAKey {
    std::string file;
    std::string text;
    std::string why;
};

const std::vector<NotAKey>& notKeys() {
    static const std::vector<NotAKey> texts{
        {"prefs/language.cpp", "简体中文", "a language's own name, shown as it is in every display language"},
        {"tools/wrenfal-library/markdown_export.cpp", "：",
         "the full-width colon Chinese puts after a speaker: punctuation chosen with the language"},
        {"ui/garden_warmup.cpp", "Wrenfal 花园 2024年3月1日 00:20 · 0123456789",
         "a sample of the garden's glyphs that warms the font caches; never shown"},
    };
    return texts;
}

// The program's C++ sources: every file of every part, as the top CMakeLists.txt lists them.
std::vector<std::filesystem::path> programSources() {
    const std::filesystem::path root(WRENFAL_SOURCE_DIR);
    std::istringstream parts(WRENFAL_ALL_PARTS);
    std::vector<std::filesystem::path> sources;
    for (std::string part; parts >> part;) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / part)) {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h"))
                sources.push_back(entry.path().lexically_relative(root));
        }
    }
    return sources;
}

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream file(std::filesystem::path(WRENFAL_SOURCE_DIR) / path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

TEST(StringKeys, ScannerReadsLiteralsAsTheCompilerDoes) {
    struct Case {
        std::string_view source;
        std::vector<Literal> literals;
    };
    const Case cases[] = {
        {R"(t(u"设置"_s);)", {{"设置", 1}}},
        {"// \"注释\"\n/* \"注释\" */ x = \"a\";", {{"a", 2}}},
        {R"(u"\u300c接着聊\u300d" "。")", {{"「接着聊」。", 1}}},
        {"\"一\"\n    \"二\" // joined\n    \"三\";", {{"一二三", 1}}},
        {R"(c = '"'; d = "\"引\""; e = 1'000; f = '\'';)", {{"\"引\"", 1}}},
        {"R\"x(不是\"结尾)x\" y = u8\"好\";", {{"不是\"结尾", 1}, {"好", 1}}},
        {"#include \"a.h\"\nQ(\"b\\n\", 'x')", {{"a.h", 1}, {"b\n", 2}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(literalsOf(c.source), c.literals) << c.source;
    }
}

TEST(StringKeys, EveryChineseTextOfTheProgramIsAKeyOfTheTable) {
    QSet<QString> keys;
    for (const WrenfalStrings::Entry& entry : WrenfalStrings::english())
        keys.insert(entry.key);

    const std::vector<std::filesystem::path> sources = programSources();
    ASSERT_GT(sources.size(), 100u) << "the program's sources are not where " WRENFAL_SOURCE_DIR " says";
    std::vector<bool> notKeySeen(notKeys().size(), false);
    int keysSeen = 0;
    for (const std::filesystem::path& path : sources) {
        for (const Literal& literal : literalsOf(contentsOf(path))) {
            const QString text = QString::fromStdString(literal.text);
            if (!holdsChinese(text))
                continue;
            if (keys.contains(text)) {
                ++keysSeen;
                continue;
            }
            bool allowed = false;
            for (std::size_t i = 0; i < notKeys().size(); ++i) {
                if (notKeys()[i].file == path.generic_string() && notKeys()[i].text == literal.text) {
                    notKeySeen[i] = allowed = true;
                }
            }
            EXPECT_TRUE(allowed) << path.generic_string() << ":" << literal.line << ": \"" << literal.text
                                 << "\" is not a key of the string table (prefs/strings.cpp)";
        }
    }
    // The table's own keys count too, so this many is a floor well below what there is.
    EXPECT_GT(keysSeen, 100) << "the scan finds too few keys to be reading the sources";
    for (std::size_t i = 0; i < notKeys().size(); ++i) {
        EXPECT_TRUE(notKeySeen[i]) << notKeys()[i].file << " no longer holds \"" << notKeys()[i].text
                                   << "\" (" << notKeys()[i].why << "): take it off the list";
    }
}
