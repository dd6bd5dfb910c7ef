// search and the Markdown export, run as a user runs them: the real binary over a small library
// fixture, with the user's saved language in a real settings file and a time zone east of UTC.
#include "prefs/date_formatter.h"
#include "tool_run.h"

#include <QTimeZone>
#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <pty.h>
#include <sstream>
#include <string>
#include <vector>

namespace wrenfal {
namespace {

// The moments of the fixture's three conversations in UTC, as the expected dates and JSON hits use
// them. They must agree with the files in the fixture folder, or the comparisons below fail.
constexpr char older[] = "2025-01-31T08:15:30.250Z";
constexpr char opened[] = "2025-02-10T12:00:00.000Z";
constexpr char newer[] = "2025-03-05T09:05:00.000Z";
// Goes both to the expected dates and to the tool's TZ. Shanghai is eight hours ahead of UTC, so
// 08:15 stored must be shown as 16:15; a tool that printed the stored UTC time would fail.
constexpr char zone[] = "Asia/Shanghai";

// The date as the app's reading view shows it in the test's time zone.
std::string shown(const char* iso, WrenfalLanguage language) {
    // Expected dates come from the app's own formatter, so the tests prove that the tool passes it
    // the right language and zone, not that the wording of a date is right.
    return WrenfalDateFormatter::fullDateTime(QString::fromLatin1(iso), language, QTimeZone(QByteArray(zone)))
        .toStdString();
}

// Wraps the base class's run() for the tests that read the shared fixture. Both helpers keep the
// settings under root()/config and point XDG_CONFIG_HOME there, so the settings of the user
// running the tests stay out of it. Tests that build a library of their own call run() directly,
// because these helpers put the fixture folder in the arguments.
class UserCommandsTest : public ToolTest {
protected:
    // Runs the tool over the fixture with `settings` as the app's settings file (none when absent).
    ToolRun runOnFixture(std::vector<std::string> args, const std::optional<std::string>& settings) const {
        const fs::path config = root() / "config";
        fs::create_directories(config);
        // Without settings nothing is written, but a file left by an earlier call in the same test
        // is not removed either. A run meant to have no settings must therefore come before those
        // that have some.
        if (settings) {
            writeFile(config / "org.wrenfal.Wrenfal.ini", *settings);
        }
        // The folder option goes before the command, so callers pass just what follows it, such as
        // {"search", "snooze"}.
        args.insert(args.begin(), {"--folder", WRENFAL_TOOL_FIXTURE});
        return run(args, {{"XDG_CONFIG_HOME", config.string()}, {"TZ", zone}});
    }

    // The same with standard output and error on a pseudo-terminal, as in a user's shell; status 77 when
    // none can be had.
    ToolRun runOnFixtureOnTerminal(std::vector<std::string> args, const std::string& settings) const {
        const fs::path config = root() / "config";
        writeFile(config / "org.wrenfal.Wrenfal.ini", settings);
        // Here the tool's path is part of the list, because execve takes both the program and the
        // whole argv, and looks nothing up in PATH.
        args.insert(args.begin(), {WRENFAL_LIBRARY_TOOL, "--folder", WRENFAL_TOOL_FIXTURE});
        // This is the child's whole environment: nothing is inherited from the test process, so
        // the result does not depend on the shell that started the tests.
        std::vector<std::string> environment{"XDG_CONFIG_HOME=" + config.string(), std::string("TZ=") + zone,
                                             "PATH=/usr/bin:/bin"};
        // Builds the null-terminated array that execve requires. The pointers lead into the
        // strings themselves, so the list is taken by reference and must neither change nor go
        // away before the call.
        auto pointers = [](std::vector<std::string>& words) {
            std::vector<char*> result;
            for (std::string& word : words) {
                result.push_back(word.data());
            }
            result.push_back(nullptr);
            return result;
        };
        // Both arrays are made before the fork, so the child has nothing to allocate and goes
        // straight to execve.
        std::vector<char*> argv = pointers(args);
        std::vector<char*> envp = pointers(environment);
        int terminal = -1;
        // The child gets the new terminal as its standard input, output and error. What it writes
        // to either stream therefore arrives mixed in result.out, and result.err stays empty.
        const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        ToolRun result;
        if (pid < 0) {
            result.status = 77;
            return result;
        }
        // If execve returns, it has failed. _exit ends the child at once with the shell's status
        // for a command that cannot be run, so it never goes on as a second copy of the test
        // program.
        if (pid == 0) {
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        // Output is read to its end before waitpid. The other way round, a tool that filled the
        // terminal's buffer would wait for a reader while the test waited for the tool.
        char buffer[4096];
        // The terminal reads end (EIO) once the tool has exited and closed its side.
        for (ssize_t got = 0; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
            result.out.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(terminal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Death by a signal is told as a shell tells it, 128 plus the signal's number: signal 11
        // gives 139, which no test here takes for success.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }
};

// Tests that expect English dates must pass this, since without a saved language the tool uses
// Chinese.
const std::string english = "[General]\nwrenfal.language=en\n";

TEST_F(UserCommandsTest, SearchFoldsCaseAndPrintsHitsNewestFirstWithTheMatchMarked) {
    // A hit is one line of four fields parted by tabs: conversation, date, kind and excerpt. These
    // prefixes hold the first two.
    const std::string o = "older\t" + shown(older, WrenfalLanguage::en) + "\t";
    const std::string n = "newer\t" + shown(newer, WrenfalLanguage::en) + "\t";
    struct Case {
        const char* text;
        std::string expected;
    };
    // Order matters: the newer conversation comes first, and within one the insights come before
    // the turns. Full folding turns ß into ss, so seven typed letters find the six of "Straße",
    // and the mark must cover the stored word, not the typed one. Capital and final sigma both
    // fold to σ. Long text is cut with an ellipsis: after "stone" the excerpt keeps " up the hill,
    // again and again,", which is 30 characters.
    const Case cases[] = {
        // One hit per insight though its body matches too; the file without an opening line is no
        // conversation; line breaks and indents in an excerpt become one space.
        {"sleep", n + "insight\t**Sleep** and mornings\n" + n + "turn\t**SLEEP** well\n" + o +
                      "insight\t**Sleep**\n" + o + "turn\t# 1. **Sleep** well, 2) <b>&amp;</b> [a]…\n" + o +
                      "turn\t你好，世界。**Sleep** is *rest*.\n"},
        // Found across two stored pieces of one utterance, by full case folding.
        {"strasse", o + "turn\tI walked down the **Straße** at night\n"},
        {"ß", o + "turn\tI walked down the Stra**ß**e at night\n"},
        {"σίσυφος", o + "insight\tWake early. **ΣΊΣΥΦΟΣ** keeps rolling the stone up th…\n"},
        {"STONE", o + "insight\t…y. ΣΊΣΥΦΟΣ keeps rolling the **stone** up the hill, again and again,…\n"},
        {"想清楚", o + "reflection\t夜里**想清楚**了，睡眠很重要\n"},
        {"snooze", n + "insight\tNo **snooze**\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ToolRun result = runOnFixture({"search", c.text}, english);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, c.expected);
    }
}

// Status 1 means that the search ran and found nothing, as with grep; wrong arguments give 2. With
// --json, too, standard output stays empty and the message goes to standard error. In the last
// case "--" ends the options, so "--json" is the text looked for.
TEST_F(UserCommandsTest, SearchWithoutAMatchSaysSoOnStandardErrorAndGivesStatus1) {
    // The file without an opening line is no conversation, so its words are not found either.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"search", "without an opening"}, {"search", "--json", "nowhere"}, {"search", "--", "--json"}}) {
        SCOPED_TRACE(args.back());
        const ToolRun result = runOnFixture(args, english);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        // The text searched for is the last argument in all three cases, so args.back() is what
        // the message must quote.
        EXPECT_EQ(result.err, "wrenfal-library: nothing said, no insight and no reflection holds \"" +
                                  args.back() + "\"\n");
    }
}

TEST_F(UserCommandsTest, SearchSetsTheMatchInBoldOnATerminal) {
    const ToolRun result = runOnFixtureOnTerminal({"search", "snooze"}, english);
    if (result.status == 77) {
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    EXPECT_EQ(result.status, 0);
    // On a terminal, escape sequences take the place of the asterisks: 1 turns bold on and 22
    // turns it off. The "\r" comes from the terminal, which turns a written "\n" into "\r\n". As
    // both streams end up in out, an unexpected message on standard error would fail this
    // comparison too.
    EXPECT_EQ(result.out,
              "newer\t" + shown(newer, WrenfalLanguage::en) + "\tinsight\tNo \033[1msnooze\033[22m\r\n");
}

TEST_F(UserCommandsTest, SearchAsJsonPrintsOneObjectPerHit) {
    const ToolRun result = runOnFixture({"search", "--json", "SLEEP"}, english);
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<nlohmann::json> hits;
    std::istringstream lines(result.out);
    // Lines are parsed one at a time, so an object spread over several lines, or an array around
    // them all, would make parse throw and the test fail.
    for (std::string line; std::getline(lines, line);) {
        hits.push_back(nlohmann::json::parse(line));
    }
    // Builds the object expected for one hit. The match is not marked with asterisks here; the
    // excerpt is split around it into before, match and after.
    auto hit = [](const char* conversation, const char* at, const char* kind, std::optional<const char*> role,
                  const char* before, const char* match, const char* after) {
        nlohmann::json object{{"conversation", conversation},
                              {"at", at},
                              {"date", shown(at, WrenfalLanguage::en)},
                              {"kind", kind},
                              {"before", before},
                              {"match", match},
                              {"after", after}};
        // Insights have no "role" key at all. A null role would make the objects unequal, so the
        // key is added just for turns.
        if (role) {
            object["role"] = *role;
        }
        return object;
    };
    // The same five hits in the same order as the plain search for "sleep" gives, with the same
    // shortening: the ellipsis and the joined line break are part of "after".
    const std::vector<nlohmann::json> expected = {
        hit("newer", newer, "insight", std::nullopt, "", "Sleep", " and mornings"),
        hit("newer", newer, "turn", "user", "", "SLEEP", " well"),
        hit("older", older, "insight", std::nullopt, "", "Sleep", ""),
        hit("older", older, "turn", "user", "# 1. ", "Sleep", " well, 2) <b>&amp;</b> [a]…"),
        hit("older", older, "turn", "assistant", "你好，世界。", "Sleep", " is *rest*."),
    };
    EXPECT_EQ(hits, expected);
}

TEST_F(UserCommandsTest, DatesAndSpeakersFollowTheSavedLanguage) {
    struct Case {
        std::optional<std::string> settings;
        WrenfalLanguage language;
        std::string me;
        std::string colon;
    };
    // The case without a settings file has to stay first, because runOnFixture leaves the file of
    // an earlier case in place. A language the app does not know, here fr, counts as none chosen.
    // Chinese puts a full-width colon with no space after the speaker, English a colon and a
    // space.
    const Case cases[] = {
        {std::nullopt, WrenfalLanguage::zhCN, "我", "："}, // nothing chosen yet: Chinese, as in the app
        {"[General]\nwrenfal.language=zh-CN\n", WrenfalLanguage::zhCN, "我", "："},
        {english, WrenfalLanguage::en, "Me", ": "},
        {"[General]\nwrenfal.language=fr\n", WrenfalLanguage::zhCN, "我", "："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.value_or("no settings file"));
        const ToolRun search = runOnFixture({"search", "想清楚"}, c.settings);
        // Just the date follows the language; the stored text and the kind "reflection" stay as
        // they are.
        EXPECT_EQ(search.out,
                  "older\t" + shown(older, c.language) + "\treflection\t夜里**想清楚**了，睡眠很重要\n");

        // Transcripts run from the oldest conversation to the newest, the reverse of search. The
        // middle one has no turns to write and still gets its heading.
        const ToolRun exported = runOnFixture({"export", "--format", "markdown", "transcripts"}, c.settings);
        EXPECT_EQ(exported.status, 0) << exported.err;
        const std::string me = "**" + c.me + "**" + c.colon;
        // The app's own name is the same in both languages; only the colon after it changes.
        const std::string wrenfal = "**Wrenfal**" + c.colon;
        // Pieces of one utterance are joined; what Markdown would take as markup is escaped.
        EXPECT_EQ(exported.out, "# " + shown(older, c.language) + "\n\n" + me +
                                    "I walked down the Straße at night\n\n" + wrenfal +
                                    "你好，世界。Sleep is \\*rest\\*.\n\n" + me +
                                    "\\# 1. Sleep\nwell, 2) \\<b\\>\\&amp;\\</b\\> \\[a\\](x) \\`c\\` "
                                    "\\~\\~d\\~\\~ \\_e\\_ \\\\ f\n\n" +
                                    "# " + shown(opened, c.language) + "\n\n" + "# " +
                                    shown(newer, c.language) + "\n\n" + me + "SLEEP well\n\n");
    }
}

TEST_F(UserCommandsTest, MarkdownInsightsHoldReviewedConversationsOnlyWithTheirNotes) {
    // The conversation of 10 February, a bare heading among the transcripts, is left out here
    // altogether. An insight's title becomes a second-level heading with its body below, and the
    // reflection follows the insights under a heading of its own.
    const std::string expected =
        "# " + shown(older, WrenfalLanguage::en) +
        "\n\n## Sleep\n\nWake early.\n\nΣΊΣΥΦΟΣ keeps rolling the stone up the hill, "
        "again and again, every single morning\n\n## A note from Wrenfal\n\n"
        "夜里想清楚了，睡眠很重要\n\n# " +
        shown(newer, WrenfalLanguage::en) +
        "\n\n## Sleep and mornings\n\nMore sleep, fewer alarms\n\n## Alarms\n\nNo snooze\n\n";
    // The two runs also cover both spellings of the option, "--format=markdown" after the kind of
    // export and "--format markdown" before it.
    const ToolRun toOutput = runOnFixture({"export", "insights", "--format=markdown"}, english);
    EXPECT_EQ(toOutput.status, 0) << toOutput.err;
    EXPECT_EQ(toOutput.out, expected);

    const fs::path file = root() / "insights.md";
    const ToolRun toFile =
        runOnFixture({"export", "--format", "markdown", "insights", file.string()}, english);
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    // With a file named, the text goes there and nothing to standard output; the file must hold
    // exactly what the first run printed.
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(readFile(file), expected);
}

TEST_F(UserCommandsTest, MarkdownStartsEveryLineOfATextAsPlainText) {
    struct Case {
        const char* stored;
        const char* written;
    };
    // Characters that mean something just at the start of a line are escaped there and left alone
    // elsewhere, so "a - b. 1) c" stays as it is. A number is touched only when "." or ")"
    // follows: "12." becomes "12\.", while "2025 was" is kept. Four leading spaces would make a
    // code block and are dropped. In the last case the stored backslash is doubled and the bracket
    // gets its own, which makes three in a row.
    const Case cases[] = {
        {"> quote", "\\> quote"},   {"- item", "\\- item"},
        {"+ item", "\\+ item"},     {"12. twelve", "12\\. twelve"},
        {"3) three", "3\\) three"}, {"2025 was good", "2025 was good"},
        {"===", "\\==="},           {"    code", "code"},
        {"a\n  # b", "a\n\\# b"},   {"a - b. 1) c", "a - b. 1) c"},
        {"!\\[x]", "!\\\\\\[x\\]"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // A library of its own for each case, numbered from 1, so the export holds one
        // conversation and can be compared whole.
        const fs::path folder = root() / std::to_string(++index);
        // The smallest conversation these tests use: a line that opens the call and one turn.
        writeFile(folder / "calls" / "a.jsonl",
                  nlohmann::json{{"type", "call"}, {"conversation", "a"}, {"at", newer}}.dump() + "\n" +
                      nlohmann::json{{"type", "turn"},
                                     {"live", "L"},
                                     {"role", "assistant"},
                                     {"text", c.stored},
                                     {"start", 0},
                                     {"end", 1}}
                          .dump() +
                      "\n");
        // Nothing here creates the "none" folder, so no language is saved and the heading and
        // colon are the Chinese ones.
        const ToolRun result =
            run({"--folder", folder.string(), "export", "--format", "markdown", "transcripts"},
                {{"XDG_CONFIG_HOME", (root() / "none").string()}, {"TZ", zone}});
        EXPECT_EQ(result.out,
                  "# " + shown(newer, WrenfalLanguage::zhCN) + "\n\n**Wrenfal**：" + c.written + "\n\n");
    }
}

// What a viewer shows of a Markdown file: Debian's cmark-gfm with GitHub's extensions, as HTML;
// nothing when it is not installed.
std::optional<std::string> rendered(const fs::path& markdown) {
    // The path stands in single quotes for the shell and so must not contain one. Error output is
    // dropped to keep the shell's "not found" message out of the test log.
    const std::string command = "cmark-gfm -e autolink -e table -e strikethrough -e tagfilter '" +
                                markdown.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string html;
    char piece[4096];
    for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, pipe)) > 0;) {
        html.append(piece, got);
    }
    // pclose gives 0 only if the command ended with status 0. A missing program makes the shell
    // end with 127, which yields nullopt; so does a failure of cmark-gfm itself.
    return ::pclose(pipe) == 0 ? std::optional(html) : std::nullopt;
}

// Texts that would turn into markup, links with stray backslashes, or hidden characters, and
// what a real viewer shows of each in the export: the text itself.
TEST_F(UserCommandsTest, AViewerShowsEachHostileTextAsWritten_WithCmarkGfm) {
    struct Case {
        const char* stored;
        std::string html; // of the text, after the speaker
    };
    const Case cases[] = {
        // Every line break a viewer knows starts a line, so nothing after one is markup.
        {"a\r# heading", "a\n# heading"},
        {"a\r---", "a\n---"},
        {"a\r1. one\r2) two", "a\n1. one\n2) two"},
        {"a\r\n> quote\r\n- item", "a\n&gt; quote\n- item"},
        {"a\r===", "a\n==="},
        {"a\r\r    code", "a</p>\n<p>code"},
        // Cells and a dashed line would make a table.
        {"a | b\n--- | ---\nc | d", "a | b\n--- | ---\nc | d"},
        {"| a |\n|---|", "| a |\n|---|"},
        {"~~struck~~ *em* _em_ **strong** `code`", "~~struck~~ *em* _em_ **strong** `code`"},
        {"<b>bold</b> <!-- c --> &amp;", "&lt;b&gt;bold&lt;/b&gt; &lt;!-- c --&gt; &amp;amp;"},
        // Bare links are linked as they stand: no backslash in them, nothing after them markup.
        {"see https://example.com/a_b?x=1&y=2. ok",
         R"~(see <a href="https://example.com/a_b?x=1&amp;y=2">https://example.com/a_b?x=1&amp;y=2</a>. ok)~"},
        {"<https://example.com/x>",
         R"~(&lt;<a href="https://example.com/x%3E">https://example.com/x&gt;</a>)~"},
        {"x https://e.com/*a*b* _c_", R"~(x <a href="https://e.com/*a*b">https://e.com/*a*b</a>* _c_)~"},
        {"x https://e.com/_a_ _b_", R"~(x <a href="https://e.com/_a">https://e.com/_a</a>_ _b_)~"},
        {"x https://e.com/[a](b) `c`",
         R"~(x <a href="https://e.com/%5Ba%5D(b)">https://e.com/[a](b)</a> `c`)~"},
        {"(https://e.com/a(b)c)", R"~((<a href="https://e.com/a(b)c">https://e.com/a(b)c</a>))~"},
        {"x https://e.com/a<3 y", R"~(x <a href="https://e.com/a">https://e.com/a</a>&lt;3 y)~"},
        {"x ftp://e.com/a_b_", R"~(x <a href="ftp://e.com/a_b">ftp://e.com/a_b</a>_)~"},
        {"a\nwww.example.com/a_b_c", "a\n<a href=\"http://www.example.com/a_b_c\">www.example.com/a_b_c</a>"},
        {"www.example.com/_a_ after the name", "www.example.com/_a_ after the name"},
        {"ahttps://e.com/_a_", "ahttps://e.com/_a_"},
        // Control characters and direction overrides are seen, never acted on.
        {"esc \x1b[31mred\x1b[0m bell \a", R"~(esc \u001B[31mred\u001B[0m bell \u0007)~"},
        {"bidi \u202eevil\u202c \u2066isolated\u2069 \u202a\u202b\u202d\u2067\u2068",
         R"~(bidi \u202Eevil\u202C \u2066isolated\u2069 \u202A\u202B\u202D\u2067\u2068)~"},
        {"c1 \u0085 \u009b del \x7f", R"~(c1 \u0085 \u009B del \u007F)~"},
        {"vertical \v form \f", R"~(vertical \u000B form \u000C)~"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const fs::path folder = root() / std::to_string(++index);
        writeFile(folder / "calls" / "a.jsonl",
                  nlohmann::json{{"type", "call"}, {"conversation", "a"}, {"at", newer}}.dump() + "\n" +
                      nlohmann::json{{"type", "turn"},
                                     {"live", "L"},
                                     {"role", "assistant"},
                                     {"text", c.stored},
                                     {"start", 0},
                                     {"end", 1}}
                          .dump() +
                      "\n");
        // The export lies beside the case's library folder, not in it, and is a real file because
        // cmark-gfm is given a path.
        const fs::path markdown = root() / (std::to_string(index) + ".md");
        const ToolRun result = run(
            {"--folder", folder.string(), "export", "--format", "markdown", "transcripts", markdown.string()},
            {{"XDG_CONFIG_HOME", (root() / "none").string()}, {"TZ", zone}});
        ASSERT_EQ(result.status, 0) << result.err;
        const std::optional<std::string> html = rendered(markdown);
        // Skipping leaves the whole test at the first case, since the viewer would be missing for
        // the others as well.
        if (!html) {
            GTEST_SKIP() << "cmark-gfm is not installed (scripts/deps.sh installs it)";
        }
        // The whole page is compared, so markup that got out of the text and changed the heading
        // or the speaker's name would show as well. On failure the Markdown itself is printed,
        // since the HTML alone does not tell which escape went wrong.
        EXPECT_EQ(*html, "<h1>" + shown(newer, WrenfalLanguage::zhCN) +
                             "</h1>\n<p><strong>Wrenfal</strong>：" + c.html + "</p>\n")
            << readFile(markdown);
    }
}

// Far more conversations than are searched at once: every hit comes, newest conversation first, the
// files' names in another order than their dates, two conversations at the same moment by id, and
// conversations without a hit between them.
TEST_F(UserCommandsTest, SearchOfManyConversationsPrintsEveryHitNewestFirst) {
    const fs::path folder = root() / "library";
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        // Day 1 + i % 28 of month 1 + i / 28 % 12, ids not in date order; i = 299 shares 298's moment.
        const int day = i == 299 ? 298 : i;
        char at[32];
        // Months of 28 days keep all dates valid, February included. Day 0 gives 2010-01-01 and
        // day 30 gives 2010-02-03; the numbers stay below 336, so the year is 2010 throughout.
        std::snprintf(at, sizeof at, "20%02d-%02d-%02dT08:00:00.000Z", 10 + day / 336, 1 + day / 28 % 12,
                      1 + day % 28);
        // 7919 and 1000 have no common factor, so the 300 ids are all different: 0, 1 and 2 give
        // c1000, c1919 and c1838. Adding 1000 makes them all four digits long, so they sort as
        // text in the order of their numbers.
        const std::string id = "c" + std::to_string((i * 7919) % 1000 + 1000);
        // One conversation in five, i = 3, 8, 13 and so on, has no needle, which leaves 240 hits
        // to be found.
        const bool hit = i % 5 != 3;
        writeFile(folder / "calls" / (id + ".jsonl"),
                  nlohmann::json{{"type", "call"}, {"conversation", id}, {"at", at}}.dump() + "\n" +
                      nlohmann::json{{"type", "turn"},
                                     {"live", "L"},
                                     {"role", "user"},
                                     {"text", hit ? "a needle here" : "nothing"},
                                     {"start", 0},
                                     {"end", 1}}
                          .dump() +
                      "\n");
        if (hit)
            expected.push_back(std::string(at) + " " + id);
    }
    // The dates have a fixed width and run from year to millisecond, so sorting the strings
    // downwards puts the newest first.
    std::sort(expected.begin(), expected.end(), std::greater<>());
    const ToolRun found = run({"--folder", folder.string(), "search", "--json", "needle"},
                              {{"XDG_CONFIG_HOME", (root() / "none").string()}, {"TZ", zone}});
    ASSERT_EQ(found.status, 0);
    std::vector<std::string> order;
    std::istringstream lines(found.out);
    for (std::string line; std::getline(lines, line);) {
        const auto hit = nlohmann::json::parse(line);
        // Rebuilt in the form of the expected strings, so one comparison shows missing, doubled
        // and misplaced hits.
        order.push_back(hit["at"].get<std::string>() + " " + hit["conversation"].get<std::string>());
    }
    EXPECT_EQ(order, expected);
}

// The terminal gets no raw control character or direction override from search; its JSON output
// escapes them as JSON does.
TEST_F(UserCommandsTest, SearchShowsControlCharactersAndOverridesAsVisibleEscapes) {
    const fs::path folder = root() / "library";
    // The text starts with the sequence that sets a terminal window's title, ended by the bell
    // character. Written raw, it would be obeyed instead of shown.
    writeFile(folder / "calls" / "a.jsonl",
              nlohmann::json{{"type", "call"}, {"conversation", "a"}, {"at", newer}}.dump() + "\n" +
                  nlohmann::json{{"type", "turn"},
                                 {"live", "L"},
                                 {"role", "assistant"},
                                 {"text", "\x1b]0;title\a find \u202emark\u202c \u0085end"},
                                 {"start", 0},
                                 {"end", 1}}
                      .dump() +
                  "\n");
    const std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", (root() / "none").string()},
                                                 {"TZ", zone}};
    const ToolRun text = run({"--folder", folder.string(), "search", "find"}, env);
    // The escapes are visible text with capital hex digits, and the asterisks around the match are
    // still added.
    EXPECT_EQ(text.out, "a\t" + shown(newer, WrenfalLanguage::zhCN) +
                            "\tturn\t\\u001B]0;title\\u0007 **find** \\u202Emark\\u202C \\u0085end\n");
    const ToolRun json = run({"--folder", folder.string(), "search", "--json", "find"}, env);
    const auto hit = nlohmann::json::parse(json.out);
    // Parsing undoes the JSON escapes, so the characters must come back as they were stored. The
    // raw output is searched as well, to see that escape and bell were written as escapes, here
    // with a small "b" as in JSON's usual form.
    EXPECT_EQ(hit["before"], "\x1b]0;title\a ");
    EXPECT_EQ(hit["after"], " \u202emark\u202c \u0085end");
    EXPECT_NE(json.out.find("\\u001b]0;title\\u0007"), std::string::npos) << json.out;
}

TEST_F(UserCommandsTest, WrongSearchAndExportArgumentsGiveOneLineOnStandardErrorAndStatus2) {
    // Covers a missing, empty or doubled search text, an unknown option, a missing kind of export,
    // and a format that is unknown, absent or empty.
    const std::vector<std::vector<std::string>> cases = {
        {"search"},
        {"search", "--json"},
        {"search", ""},
        {"search", "a", "b"},
        {"search", "--frobnicate", "a"},
        {"export", "--format", "markdown"},
        {"export", "--format", "pdf", "insights"},
        {"export", "insights", "--format"},
        {"export", "--format=", "insights"},
    };
    for (const auto& args : cases) {
        // Names the case in a failure message; an empty argument shows there as an extra space.
        std::string shownArgs;
        for (const auto& word : args) {
            shownArgs += word + " ";
        }
        SCOPED_TRACE(shownArgs);
        const ToolRun result = runOnFixture(args, english);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("wrenfal-library: ")) << result.err;
        // The first line break must be the last character, so the message is exactly one finished
        // line. An empty message would pass here too, since npos equals 0 - 1 in size_t; the check
        // of the prefix above rules that out.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
    // A search text may start with a dash after "--": it is looked for (and here not found).
    EXPECT_EQ(runOnFixture({"search", "--", "--json"}, english).status, 1);
}

} // namespace
} // namespace wrenfal
