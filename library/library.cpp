#include "library/library.h"

#include "library/conversation_reader.h"
#include "library/files.h"
#include "library/json_fields.h"
#include "library/json_write.h"
#include "library/parallel.h"
#include "library/timestamp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <simdjson.h>
#include <sys/stat.h>
#include <system_error>
#include <time.h>
#include <type_traits>
#include <unistd.h>

namespace wrenfal {

namespace fs = std::filesystem;

std::string exportFileName(std::optional<ExportKind> kind) {
    if (!kind)
        return "wrenfal-export.json";
    return *kind == ExportKind::insights ? "wrenfal-insights.json" : "wrenfal-transcripts.json";
}

namespace {

constexpr std::string_view olderLayout = "http---127-0-0-1-4317";

fs::path callsFolder(const fs::path& folder) {
    return folder / "calls";
}

// Copied aside and moved into place only when whole: a copy that fails half way
// (a full disk) leaves no calls/ behind, so that the next start tries again
// instead of keeping a part of the conversations for good. Only regular files
// are copied, never through a link; anything else is left behind, so that it
// can neither bring in what lies outside nor keep the rest from being copied.
void copyCalls(const fs::path& from, const fs::path& to, std::vector<FileReport>* skipped) {
    auto aside = to;
    aside += ".copying";
    std::error_code error;
    fs::remove_all(aside, error); // left by a start that stopped half way
    if (!files::makePrivateFolder(aside))
        return;
    std::vector<FileReport> left;
    bool whole = true;
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (it->symlink_status(kind).type() != fs::file_type::regular) {
            left.push_back({it->path(), FileProblem::notRegular, {}, {}});
            continue;
        }
        if (!files::copyRegularFile(it->path(), aside / it->path().filename())) {
            whole = false;
            break;
        }
    }
    if (!error && whole)
        fs::rename(aside, to, error);
    if (error || !whole) {
        fs::remove_all(aside, error);
        return;
    }
    if (skipped)
        skipped->insert(skipped->end(), left.begin(), left.end());
}

void copyOlderLayout(const fs::path& folder, std::vector<FileReport>* skipped) {
    const auto old = folder / olderLayout;
    std::error_code error;
    if (fs::exists(callsFolder(folder), error) || !fs::exists(callsFolder(old), error))
        return;
    copyCalls(callsFolder(old), callsFolder(folder), skipped);
    (void)files::copyRegularFile(old / "profile.json", folder / "profile.json");
}

// File times come from a clock that lags the real one and are kept as coarsely
// as whole seconds (two on FAT): a file changed again right after it was read
// can keep its stamp. Within this much of the listing's start, a stamp proves nothing.
constexpr std::int64_t stampGranularity = std::int64_t{2'000'000'000};

bool settledAt(const files::FileStamp& stamp, std::int64_t start) {
    return std::max(stamp.modified, stamp.changed) < start - stampGranularity;
}

} // namespace

struct ListingCache::Folder {
    std::optional<files::FileStamp> stamp; // of the folder when listed
    bool settled = false;                  // the stamp was old enough to show any later change
    std::vector<fs::path> paths;           // regular files named <conversation id>.jsonl, by name
    std::vector<FileReport> refused; // other entries ending in .jsonl, and a folder that cannot be listed
};

namespace {

struct Listing {
    files::Descriptor folder; // the calls folder as listed: its files are opened in it
    std::shared_ptr<const ListingCache::Folder> entries;
};

// The entry's type from the folder itself where the file system gives it, which
// spares a status call per file on every refresh.
bool isRegular(int folder, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_REG;
    struct stat status {};
    return ::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

// The calls folder and its entries. Entries go only with links made and removed
// in the folder, which change its stamp, so a listing whose stamp was settled
// and is unchanged (`last`) is taken as it is, without reading the folder again.
Listing conversationFiles(const fs::path& folder, const std::shared_ptr<const ListingCache::Folder>& last,
                          std::int64_t start) {
    Listing listing;
    auto listed = std::make_shared<ListingCache::Folder>();
    listing.entries = listed;
    const auto calls = callsFolder(folder);
    auto unlisted = [&](int reason) {
        listed->refused.push_back({calls, FileProblem::unlisted, std::strerror(reason), {}});
    };
    std::vector<std::string> names;
    listing.folder = files::Descriptor(::open(calls.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing.folder.get() < 0) {
        if (errno != ENOENT)
            unlisted(errno);
        return listing;
    }
    const auto stamp = files::stampOf(listing.folder);
    if (stamp && last && last->settled && last->stamp == stamp) {
        listing.entries = last;
        return listing;
    }
    const int copy = ::fcntl(listing.folder.get(), F_DUPFD_CLOEXEC, 0);
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(copy < 0 ? nullptr : ::fdopendir(copy), ::closedir);
    if (!entries) {
        unlisted(errno);
        if (copy >= 0)
            ::close(copy);
        return listing;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(entries.get());
        if (!entry) {
            if (errno != 0)
                unlisted(errno);
            else if (stamp)
                listed->settled = settledAt(*stamp, start);
            break;
        }
        // As fs::path::extension() has it: a name that is only ".jsonl" has no extension.
        const std::string_view name = entry->d_name;
        constexpr std::string_view extension = ".jsonl";
        if (name.size() <= extension.size() || !name.ends_with(extension))
            continue;
        if (!isRegular(listing.folder.get(), *entry))
            listed->refused.push_back({calls / name, FileProblem::notRegular, {}, {}});
        else if (!WrenfalLibrary::isValidConversationId(name.substr(0, name.size() - extension.size())))
            listed->refused.push_back({calls / name, FileProblem::badName, {}, {}});
        else
            names.emplace_back(name);
    }
    listed->stamp = stamp;
    // A fixed order, so that records with equal times and ids always list alike; by name, which
    // is the paths' order in one folder and much cheaper to compare.
    std::sort(names.begin(), names.end());
    listed->paths.reserve(names.size());
    for (const auto& name : names)
        listed->paths.push_back(calls / name);
    return listing;
}

// Each file's record (whole, or its summary) when it is listed, and its report when it has one.
template <class Record> struct FileRead {
    std::optional<Record> record;
    std::optional<FileReport> report;
};

// What the reading of one file says about it: listed, or reported, or both.
template <class Record>
FileRead<Record> judge(const fs::path& path, Result<std::optional<Record>, LibraryError> result,
                       FileReport report, bool reporting) {
    FileRead<Record> read;
    if (!result) {
        report.problem = FileProblem::unreadable;
        report.detail = result.error().detail;
    } else if (!result.value()) {
        report.problem = FileProblem::noOpening;
    } else if (result.value()->conversation != path.stem().string()) {
        // Written to under its name, it would never show what was written.
        report.problem = FileProblem::otherConversation;
        report.detail = result.value()->conversation;
    } else {
        read.record = std::move(result).value();
    }
    if (reporting && (report.problem || !report.lines.empty()))
        read.report = std::move(report);
    return read;
}

template <class Record>
FileRead<Record> readOne(ConversationReader& reader, const fs::path& path, bool reporting) {
    FileReport report{path, std::nullopt, {}, {}};
    auto* lines = reporting ? &report.lines : nullptr;
    auto result = [&] {
        if constexpr (std::is_same_v<Record, CallRecord>)
            return reader.readFile(path, lines);
        else
            return reader.summarizeFile(path, lines);
    }();
    return judge(path, std::move(result), std::move(report), reporting);
}

// The refused entries and the files' reports by path, after what is already in `reports`.
void addReports(std::vector<FileReport> refused, std::vector<FileReport>* reports) {
    if (!reports)
        return;
    std::stable_sort(refused.begin(), refused.end(),
                     [](const FileReport& a, const FileReport& b) { return a.path < b.path; });
    reports->insert(reports->end(), std::make_move_iterator(refused.begin()),
                    std::make_move_iterator(refused.end()));
}

// The listing's order: by `at`, then conversation id.
template <class Record> bool listedBefore(const Record& a, const Record& b) {
    if (a.at != b.at)
        return a.at < b.at;
    return a.conversation < b.conversation;
}

// Every listed file read in parallel.
template <class Record>
std::vector<Record> readAll(const fs::path& folder, std::vector<FileReport>* reports) {
    const auto listing = conversationFiles(folder, nullptr, 0);
    const auto& paths = listing.entries->paths;
    std::vector<FileRead<Record>> reads(paths.size());
    forEachInParallel(paths.size(), [&] {
        return [&, reader = ConversationReader()](std::size_t i) mutable {
            reads[i] = readOne<Record>(reader, paths[i], reports != nullptr);
        };
    });
    std::vector<Record> records;
    records.reserve(reads.size());
    auto refused = listing.entries->refused;
    for (auto& file : reads) {
        if (file.record)
            records.push_back(std::move(*file.record));
        if (file.report)
            refused.push_back(std::move(*file.report));
    }
    addReports(std::move(refused), reports);
    std::stable_sort(records.begin(), records.end(), listedBefore<Record>);
    return records;
}

std::int64_t realTimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// One file of a cached listing: the last read when the file is unchanged since
// a read it was settled at; otherwise read afresh.
struct Fetched {
    ListingCache::Entry* kept = nullptr;
    std::optional<ListingCache::Entry> fresh; // read now, to be kept
    std::optional<FileReport> unreadable;     // could not be opened or read: never kept
};

Fetched fetch(ConversationReader& reader, const files::Descriptor& folder, const fs::path& path,
              ListingCache::Entries& last, std::int64_t start) {
    Fetched fetched;
    // A settled entry was read from a regular file opened without following a link; the same stamp
    // on the name, looked at without following one either, is that same file unchanged, so it is
    // not opened again. Any other file is opened, and its stamp taken on what was opened.
    const auto found = last.find(path.native());
    if (found != last.end() && found->second.settled &&
        files::stampIn(folder, path.filename().c_str()) == found->second.stamp) {
        fetched.kept = &found->second;
        return fetched;
    }
    FileReport report{path, std::nullopt, {}, {}};
    auto opened = files::InputFile::openIn(folder, path);
    if (!opened) {
        report.problem = FileProblem::unreadable;
        report.detail = opened.error().detail;
        fetched.unreadable = std::move(report);
        return fetched;
    }
    const files::InputFile& file = opened.value();
    const files::FileStamp& stamp = file.stamp();
    auto result = reader.summarizeFile(file, &report.lines);
    if (!result) {
        report.problem = FileProblem::unreadable;
        report.detail = result.error().detail;
        fetched.unreadable = std::move(report);
        return fetched;
    }
    auto read = judge<CallSummary>(path, std::move(result), std::move(report), true);
    const bool settled = settledAt(stamp, start);
    std::shared_ptr<const CallSummary> summary;
    if (read.record)
        summary = std::make_shared<const CallSummary>(std::move(*read.record));
    fetched.fresh = ListingCache::Entry{stamp, settled, std::move(summary), std::move(read.report)};
    return fetched;
}

// A profile is one short name: anything bigger is not one, whatever it holds.
constexpr std::uint64_t maxProfileLength = std::uint64_t{1} << 20;

} // namespace

std::string describe(const FileReport& report) {
    if (!report.problem)
        return std::to_string(report.lines.size()) + " lines left out";
    switch (*report.problem) {
    case FileProblem::unlisted:
        return "cannot be listed: " + report.detail;
    case FileProblem::notRegular:
        return "not a regular file (a link, a folder or a pipe), so it is not listed";
    case FileProblem::badName:
        return "the name is not a conversation id, so it is not listed";
    case FileProblem::unreadable:
        return "cannot be read: " + report.detail;
    case FileProblem::noOpening:
        return "no usable opening line, so the conversation is not listed";
    case FileProblem::otherConversation:
        return "the opening line names conversation \"" + report.detail +
               "\", not the file's own, so it is not listed";
    }
    return "unknown";
}

WrenfalLibrary WrenfalLibrary::onThisDevice(const fs::path& base, std::vector<FileReport>* skipped) {
    WrenfalLibrary library(base / "Wrenfal");
    copyOlderLayout(library.folder(), skipped);
    return library;
}

bool WrenfalLibrary::found() const {
    std::error_code error;
    return fs::exists(fs::symlink_status(folder_ / "profile.json", error)) ||
           fs::exists(fs::symlink_status(callsFolder(folder_), error));
}

bool WrenfalLibrary::looksWritable() const {
    return files::looksWritable(callsFolder(folder_));
}

bool WrenfalLibrary::isValidConversationId(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

std::vector<CallRecord> WrenfalLibrary::calls(std::vector<FileReport>* reports) const {
    return readAll<CallRecord>(folder_, reports);
}

std::vector<CallSummary> WrenfalLibrary::listing(std::vector<FileReport>* reports) const {
    return readAll<CallSummary>(folder_, reports);
}

std::optional<CallRecord> WrenfalLibrary::call(const std::string& conversation,
                                               ConversationReader& reader) const {
    if (!isValidConversationId(conversation))
        return std::nullopt;
    return readOne<CallRecord>(reader, callsFolder(folder_) / (conversation + ".jsonl"), false).record;
}

std::vector<std::shared_ptr<const CallSummary>>
WrenfalLibrary::listing(ListingCache& cache, std::vector<FileReport>* reports) const {
    const std::int64_t start = realTimeNow();
    const auto listing = conversationFiles(folder_, cache.folder_, start);
    cache.folder_ = listing.entries;
    const auto& paths = listing.entries->paths;
    auto refused = listing.entries->refused;
    std::vector<Fetched> fetched(paths.size());
    forEachInParallel(paths.size(), [&] {
        return [&, reader = ConversationReader()](std::size_t i) mutable {
            fetched[i] = fetch(reader, listing.folder, paths[i], cache.entries_, start);
        };
    });
    const auto listed = ++cache.listings_;
    std::vector<std::shared_ptr<const CallSummary>> records;
    records.reserve(fetched.size());
    cache.lastRead_ = 0;
    for (std::size_t i = 0; i < fetched.size(); ++i) {
        auto& file = fetched[i];
        if (!file.kept)
            ++cache.lastRead_;
        if (file.unreadable) {
            refused.push_back(std::move(*file.unreadable));
            continue;
        }
        // Entries are nodes: pointers to them outlive the insertions of others.
        ListingCache::Entry& entry =
            file.kept
                ? *file.kept
                : cache.entries_.insert_or_assign(paths[i].native(), std::move(*file.fresh)).first->second;
        entry.listed = listed;
        if (entry.summary)
            records.push_back(entry.summary);
        if (entry.report && reports)
            refused.push_back(*entry.report);
    }
    // A file that vanished, or can no longer be read, leaves the cache.
    std::erase_if(cache.entries_, [&](const auto& entry) { return entry.second.listed != listed; });
    addReports(std::move(refused), reports);
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return listedBefore(*a, *b); });
    return records;
}

std::optional<std::string> WrenfalLibrary::name() const {
    auto opened = files::InputFile::open(folder_ / "profile.json");
    if (!opened || opened.value().size() > maxProfileLength)
        return std::nullopt;
    const files::InputFile& file = opened.value();
    std::string text(std::size_t(file.size()) + simdjson::SIMDJSON_PADDING, '\0');
    std::size_t length = 0;
    while (length < file.size()) {
        auto got = file.readAt(text.data() + length, std::size_t(file.size()) - length, length);
        if (!got)
            return std::nullopt;
        if (got.value() == 0)
            break;
        length += got.value();
    }
    // A byte-order mark an editor left says nothing in UTF-8.
    const std::size_t mark = std::string_view(text.data(), length).starts_with("\xEF\xBB\xBF") ? 3 : 0;
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document document;
    if (parser.iterate(text.data() + mark, length - mark, text.size() - mark).get(document))
        return std::nullopt;
    simdjson::ondemand::object object;
    if (document.get_object().get(object))
        return std::nullopt;
    std::optional<std::string> name;
    for (auto entry : object) {
        simdjson::ondemand::field field;
        std::string_view key;
        if (std::move(entry).get(field) || field.unescaped_key().get(key))
            return std::nullopt;
        if (key == "name") {
            std::string_view value;
            if (field.value().get_string().get(value))
                return std::nullopt;
            name = std::string(value);
        } else {
            // Walk the value anyway, so that a broken file is refused as a whole.
            if (json::detail::skip(field.value()))
                return std::nullopt;
        }
    }
    if (!json::detail::finished(document))
        return std::nullopt;
    return name;
}

Result<void, LibraryError> WrenfalLibrary::saveName(const std::string& name) const {
    if (auto made = files::makePrivateFolder(folder_); !made)
        return made;
    json::Object profile = json::Object::object();
    profile["name"] = name;
    return files::replaceWhole(folder_ / "profile.json", json::compact(profile, json::Slashes::escaped));
}

Result<void, LibraryError> WrenfalLibrary::appendLine(const std::string& line,
                                                      const std::string& conversation) const {
    return appendLine(line, conversation, files::AppendTo::newOrExisting);
}

Result<void, LibraryError> WrenfalLibrary::appendLine(const std::string& line,
                                                      const std::string& conversation,
                                                      files::AppendTo to) const {
    if (!isValidConversationId(conversation))
        return LibraryError::invalidPayload("conversation id refused as a file name");
    // Adding to a conversation makes no folder: without its file there is nothing to add to.
    if (to == files::AppendTo::newOrExisting) {
        if (auto made = files::makePrivateFolder(folder_); !made)
            return made;
        if (auto made = files::makePrivateFolder(callsFolder(folder_)); !made)
            return made;
    }
    std::string bytes;
    bytes.reserve(line.size() + 1);
    bytes.append(line).append(1, '\n');
    return files::appendLine(callsFolder(folder_) / (conversation + ".jsonl"), bytes, to);
}

Result<void, LibraryError> WrenfalLibrary::begin(const std::string& conversation, const CallFocus& focus,
                                                 std::chrono::system_clock::time_point at) const {
    json::Object line = json::Object::object();
    line["type"] = "call";
    line["conversation"] = conversation;
    line["at"] = isoTimestamp(at);
    line["focus"] = json::encode(focus);
    return appendLine(json::compact(line, json::Slashes::plain), conversation);
}

Result<void, LibraryError> WrenfalLibrary::append(const CallTurn& turn,
                                                  const std::string& conversation) const {
    return appendLine(json::compact(json::typed("turn", json::encode(turn)), json::Slashes::plain),
                      conversation);
}

Result<void, LibraryError> WrenfalLibrary::append(const CallReview& review,
                                                  const std::string& conversation) const {
    // Only to the conversation's own file: a review of a conversation that is gone has nowhere to go.
    return appendLine(json::compact(json::typed("review", json::encode(review)), json::Slashes::plain),
                      conversation, files::AppendTo::existing);
}

Result<void, LibraryError> WrenfalLibrary::end(const std::string& conversation,
                                               std::chrono::system_clock::time_point at) const {
    json::Object line = json::Object::object();
    line["type"] = "end";
    line["at"] = isoTimestamp(at);
    return appendLine(json::compact(line, json::Slashes::plain), conversation, files::AppendTo::existing);
}

Result<void, LibraryError> WrenfalLibrary::discard(const std::string& conversation) const {
    if (!isValidConversationId(conversation))
        return LibraryError::invalidPayload("conversation id refused as a file name");
    const auto path = callsFolder(folder_) / (conversation + ".jsonl");
    // unlink, not remove: a folder in the file's place is not the conversation.
    if (::unlink(path.c_str()) != 0)
        return LibraryError::io("remove " + path.string() + ": " + std::strerror(errno));
    return {};
}

Result<TrashedFile, TrashError> WrenfalLibrary::moveToTrash(const std::string& conversation,
                                                            const fs::path& homeTrash,
                                                            std::chrono::system_clock::time_point at) const {
    if (!isValidConversationId(conversation))
        return TrashError{TrashError::Kind::notFound, "\"" + conversation + "\" is not a conversation id"};
    std::error_code error;
    const fs::path file = fs::absolute(callsFolder(folder_) / (conversation + ".jsonl"), error);
    if (error)
        return TrashError{TrashError::Kind::io, "find the library folder: " + error.message()};
    return trash::moveToTrash(file, homeTrash, at);
}

TreeSnapshot WrenfalLibrary::garden(bool configured, bool reviewing, bool reviewFailed) const {
    return Garden::snapshot(name(), listing(), configured, reviewing, reviewFailed);
}

Result<std::string, LibraryError> WrenfalLibrary::exportData(ExportKind kind) const {
    // The array is written one conversation at a time, each indented one level
    // more, which gives the bytes of the whole array pretty-printed without
    // ever holding the whole library as one JSON tree. JSON text holds no raw
    // line feed inside a string, so every line feed is a line of the layout.
    try {
        std::string out = "[";
        bool first = true;
        for (const auto& call : calls()) {
            if (kind == ExportKind::insights && call.reviews.empty())
                continue;
            json::Object entry = json::Object::object();
            entry["conversation"] = call.conversation;
            entry["at"] = call.at;
            auto& items = entry[kind == ExportKind::insights ? "reviews" : "turns"] = json::Object::array();
            if (kind == ExportKind::insights) {
                for (const auto& review : call.reviews)
                    items.push_back(json::encode(review));
            } else {
                for (const auto& turn : call.turns)
                    items.push_back(json::encode(turn));
            }
            out += first ? "\n  " : ",\n  ";
            first = false;
            for (char c : json::pretty(entry, json::Slashes::plain)) {
                out += c;
                if (c == '\n')
                    out += "  ";
            }
        }
        out += first ? "]" : "\n]";
        return out;
    } catch (const std::exception& error) {
        return LibraryError::io(std::string("export: ") + error.what());
    }
}

} // namespace wrenfal
