/*
 * Writes made-up conversation files and a profile for the benchmarks. generateLibrary asks one
 * Generator for the conversations in index order and writes each to its own file before asking for
 * the next. The Generator remembers the ids of earlier conversations, insights and topics, so that
 * later focuses, parents and edits can point back at them. A single Random supplies the variation,
 * so adding, removing or reordering a draw changes what the same seed gives from there on.
 */
#include "bench/library/synthetic_library.h"

#include "library/json_write.h"
#include "library/timestamp.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <string_view>
#include <vector>

namespace wrenfal::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// splitmix64: small, fast and the same on every platform, unlike the standard distributions.
class Random {
public:
    explicit Random(std::uint64_t seed)
        : state_(seed) {}
    std::uint64_t next() {
        // The state only steps by a constant; the mixing works on the copy z and never feeds back.
        // Unsigned overflow wraps, which the sequence relies on.
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // bound must not be 0, as the remainder would be undefined; callers that draw from a list
    // first make sure it holds something.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
    // Compares a draw from 0 to 99, so 0 never holds and 100 always does, and both still use up a
    // draw.
    bool chance(unsigned percent) { return below(100) < percent; }
    template <class T, std::size_t N> const T& pick(const std::array<T, N>& items) { return items[below(N)]; }

private:
    std::uint64_t state_;
};

constexpr std::array<std::string_view, 24> chinese = {
    "我",   "觉得",     "今天", "其实", "有点", "累",     "，",     "。",   "因为", "工作", "的事情", "一直",
    "在想", "你说得对", "也许", "可以", "试试", "慢慢来", "没关系", "然后", "他们", "那个", "问题",   "好像"};
constexpr std::array<std::string_view, 20> ascii = {
    " I", " think", " maybe", " the", " project", " deadline", " is", " too", " close",  ",",
    ".",  " and",   " then",  " we",  " talked",  " about",    " it", " OK",  " really", " 2025"};
constexpr std::array<std::string_view, 8> titles = {
    "工作与休息", "Sleep and mornings",  "和家人的对话", "Learning Rust",
    "慢下来",     "Why I procrastinate", "朋友",         "Moving cities"};

std::string hex(Random& random, std::size_t digits) {
    static constexpr std::string_view alphabet = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < digits; ++i) {
        text += alphabet[random.below(alphabet.size())];
    }
    return text;
}

// The fixed 4 and a give the id the form of a random (version 4) UUID.
std::string uuid(Random& random) {
    return hex(random, 8) + "-" + hex(random, 4) + "-4" + hex(random, 3) + "-a" + hex(random, 3) + "-" +
           hex(random, 12);
}

// A transcript delta as the service streams it: a few words or characters of one language.
std::string delta(Random& random) {
    std::string text;
    const bool inChinese = random.chance(60);
    const std::size_t pieces = 1 + random.below(4);
    for (std::size_t i = 0; i < pieces; ++i) {
        text += inChinese ? random.pick(chinese) : random.pick(ascii);
    }
    return text;
}

// One line as the library writes it: "type" first, then the record's own keys beside it.
std::string line(std::string_view type, const json::Object& fields) {
    return json::compact(json::typed(type, fields), json::Slashes::plain) + '\n';
}

// What later conversations need in order to refer back to this one. insightIds fills up while its
// reviews are made.
struct Conversation {
    std::string id;
    std::vector<std::string> insightIds;
};

class Generator {
public:
    explicit Generator(const SyntheticLibraryShape& shape)
        : shape_(shape)
        , random_(shape.seed) {}

    // The text of the next conversation file.
    std::pair<std::string, std::string> next(std::size_t index, SyntheticLibraryStats& stats) {
        Conversation conversation{uuid(random_), {}};
        // The random part stays under one minute, so openings keep the index order for any spacing
        // of a minute or more. At the default 37 minutes, index 10 opens 370 minutes after the
        // start of 2024, plus up to 59.999 seconds.
        const auto opened = std::chrono::sys_days{std::chrono::year{2024} / 1 / 1} +
                            static_cast<long long>(index) * shape_.spacing +
                            std::chrono::milliseconds(random_.below(60'000));
        std::string text;
        auto add = [&](std::string lineText) {
            text += lineText;
            // Only lines are counted here; generateLibrary adds the file and its bytes once it is
            // written.
            ++stats.lines;
        };

        json::Object opening;
        opening["conversation"] = conversation.id;
        opening["at"] = isoTimestamp(opened);
        opening["focus"] = json::encode(focusFor());
        add(line("call", opening));

        std::string live = "rtc_" + hex(random_, 12);
        std::string role = "user";
        double clock = 0;
        const std::size_t turnLines = isLong(index) ? shape_.longTurnLines : shape_.turnLines;
        for (std::size_t i = 0; i < turnLines; ++i) {
            // The speaker changes on 15 draws in 100, so one speaker's run is between six and
            // seven deltas long on average.
            if (random_.chance(15)) {
                role = role == "user" ? "assistant" : "user";
            }
            if (random_.chance(1)) { // a reconnect gives a new live session
                live = "rtc_" + hex(random_, 12);
            }
            const double start = clock;
            // Each turn advances the clock by 40 to 439 ms. The next one starts at the whole clock
            // value, not at the fractional end: after an end of 100.25 the next start is 100.
            clock += static_cast<double>(40 + random_.below(400));
            // Mostly whole milliseconds, sometimes a fraction, as the service reports them.
            const double end = random_.chance(80) ? clock : clock + 0.25;
            add(line("turn", json::encode(CallTurn{live, role, delta(random_), start, end})));
        }

        const auto ended = opened + std::chrono::milliseconds(static_cast<long long>(clock)) + 2s;
        json::Object ending;
        ending["at"] = isoTimestamp(ended);
        add(line("end", ending));

        const bool awaiting = shape_.newestAwaitsReview && index + 1 == shape_.conversations;
        // A percentage of 11 gives two reviews on draws 0 to 10 and one otherwise. They are
        // stamped one and two minutes after the ending.
        const std::size_t reviews = awaiting ? 0 : random_.chance(shape_.secondReviewPercent) ? 2 : 1;
        for (std::size_t r = 0; r < reviews; ++r) {
            add(line("review",
                     json::encode(review(conversation, ended + static_cast<long long>(r + 1) * 1min))));
        }
        // Stored only now, when its reviews have added their insight ids, and after its own focus
        // was chosen, so a conversation never refers to itself. It has been moved from, hence the
        // id is read back from the list.
        earlier_.push_back(std::move(conversation));
        return {earlier_.back().id, std::move(text)};
    }

private:
    // The long conversations, evenly spread, none of them the newest.
    bool isLong(std::size_t index) const {
        const std::size_t count = shape_.longConversations;
        if (count == 0 || shape_.conversations < 2)
            return false;
        // For 1,000 conversations and 5 long ones the step is 999 / 5 = 199, which picks 99, 298,
        // 497, 696 and 895, the middle of each stretch. The index / step test drops matches left
        // over by the rounding: with 10 and 4 the step is 2, and index 9 would otherwise be a
        // fifth.
        const std::size_t step = std::max<std::size_t>(1, (shape_.conversations - 1) / count);
        return index % step == step / 2 && index / step < count;
    }

    std::string title() {
        std::string text(random_.pick(titles));
        if (shape_.uniqueTitles)
            text += " " + std::to_string(++titled_);
        return text;
    }

    // The first conversation is always fresh. Later ones are fresh about 70% of the time; when the
    // one drawn has insights, about 21% continue one of them and 9% reflect on it. Without
    // insights there is nothing to continue, so it is a reflection.
    CallFocus focusFor() {
        if (earlier_.empty() || random_.chance(70)) {
            return CallFocus::fresh();
        }
        const Conversation& from = earlier_[random_.below(earlier_.size())];
        if (from.insightIds.empty() || random_.chance(30)) {
            return CallFocus{"reflection", from.id, std::nullopt};
        }
        return CallFocus{"continue", from.id, from.insightIds[random_.below(from.insightIds.size())]};
    }

    CallReview review(Conversation& conversation, std::chrono::system_clock::time_point at) {
        CallReview result;
        result.at = isoTimestamp(at);
        std::vector<CallReview::Topic> topics;
        for (std::size_t t = 0, count = 1 + random_.below(2); t < count; ++t) {
            const std::string id = "topic-" + hex(random_, 10);
            // The parent is drawn before this topic's id joins topics_, so it is the root or a
            // topic made earlier, possibly in this same review, and parents can't form a cycle.
            const std::string parent = topics_.empty() || random_.chance(40)
                                           ? std::string("root")
                                           : topics_[random_.below(topics_.size())];
            topics.push_back({id, title(), parent});
            topics_.push_back(id);
        }
        for (std::size_t i = 0, count = 2 + random_.below(3); i < count; ++i) {
            InsightEntry insight{"insight-" + hex(random_, 10), title(), "", std::nullopt};
            for (std::size_t s = 0; s < 6; ++s) {
                insight.insight += delta(random_);
            }
            insight.insight += "\\n\\n" + delta(random_);
            const std::size_t placement = random_.below(10);
            // Six in ten insights go under a topic of this same review and two in ten get an empty
            // parent list. The last two keep parents unset, so readers meet both the empty and the
            // absent case.
            if (placement < 6) {
                insight.parents = std::vector<std::string>{topics[random_.below(topics.size())].id};
            } else if (placement < 8) {
                insight.parents = std::vector<std::string>{};
            }
            conversation.insightIds.push_back(insight.id);
            result.insights.push_back(std::move(insight));
        }
        if (random_.chance(30) && !topics_.empty()) {
            // The topic may come from any review so far, this one included. Ids are never taken
            // out of topics_, so a pruned topic can still be drawn later as a parent or for
            // another edit.
            const std::string& id = topics_[random_.below(topics_.size())];
            std::vector<CallReview::Edit> edits;
            // With pruning off every edit is a rename, and the second draw is skipped.
            if (!shape_.pruning || random_.chance(50)) {
                edits.push_back({"rename", id, title(), std::nullopt, std::nullopt});
            } else {
                edits.push_back({"prune", id, std::nullopt, std::nullopt, random_.chance(80)});
            }
            result.edits = std::move(edits);
        }
        // Moved last, because the insights above still pick their parents from the local list.
        result.topics = std::move(topics);
        if (random_.chance(50)) {
            result.reflection = delta(random_) + delta(random_);
        }
        return result;
    }

    SyntheticLibraryShape shape_;
    Random random_;
    std::vector<Conversation> earlier_;
    std::vector<std::string> topics_;
    std::size_t titled_ = 0;
};

bool writeWhole(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows
    // in the returned state; the destructor would lose it.
    file.close();
    return static_cast<bool>(file);
}

} // namespace

// The seed and longTurnLines keep their defaults. At 8 h apart there are three conversations a
// day, so 1,000 cover about 333 days.
SyntheticLibraryShape yearsOfUse(std::size_t conversations) {
    SyntheticLibraryShape shape;
    shape.conversations = conversations;
    shape.turnLines = 200;
    shape.secondReviewPercent = 11;
    shape.spacing = 8h;
    shape.uniqueTitles = true;
    shape.pruning = false;
    shape.longConversations = 5;
    shape.newestAwaitsReview = true;
    return shape;
}

Result<SyntheticLibraryStats, std::string> generateLibrary(const fs::path& folder,
                                                           const SyntheticLibraryShape& shape) {
    const fs::path calls = folder / "calls";
    std::error_code error;
    // An error while looking counts as not there, and creating the folder then reports it. After a
    // failed run the files already written stay, so the same folder is refused next time.
    if (fs::exists(calls, error)) {
        return "already holds a library: " + folder.string();
    }
    // create_directories also returns false, without an error, when there was nothing to create,
    // so both are tested.
    if (!fs::create_directories(calls, error) && error) {
        return "cannot create " + calls.string() + ": " + error.message();
    }
    SyntheticLibraryStats stats;
    Generator generator(shape);
    for (std::size_t i = 0; i < shape.conversations; ++i) {
        auto [id, text] = generator.next(i, stats);
        const fs::path file = calls / (id + ".jsonl");
        if (!writeWhole(file, text)) {
            return "cannot write " + file.string();
        }
        ++stats.files;
        stats.bytes += text.size();
    }
    // The profile comes last and is not part of the returned counts.
    json::Object profile;
    profile["name"] = "Bench/User";
    if (!writeWhole(folder / "profile.json", json::compact(profile, json::Slashes::escaped))) {
        return "cannot write " + (folder / "profile.json").string();
    }
    return stats;
}

} // namespace wrenfal::bench
