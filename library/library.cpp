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
#include <simdjson.h>
#include <system_error>
#include <unistd.h>

namespace wrenfal {

namespace fs = std::filesystem;

std::string exportFileName(std::optional<ExportKind> kind)
{
    if (!kind) return "wrenfal-export.json";
    return *kind == ExportKind::insights ? "wrenfal-insights.json" : "wrenfal-transcripts.json";
}

namespace {

constexpr std::string_view olderLayout = "http---127-0-0-1-4317";

fs::path callsFolder(const fs::path& folder) { return folder / "calls"; }

// Copies are private like the files the library writes itself.
void makePrivate(const fs::path& path, fs::perms perms)
{
    std::error_code ignored;
    fs::permissions(path, perms, fs::perm_options::replace, ignored);
}

// Copied aside and moved into place only when whole: a copy that fails half way
// (a full disk) leaves no calls/ behind, so that the next start tries again
// instead of keeping a part of the conversations for good.
void copyCalls(const fs::path& from, const fs::path& to)
{
    auto aside = to;
    aside += ".copying";
    std::error_code error;
    fs::remove_all(aside, error); // left by a start that stopped half way
    error.clear();
    fs::copy(from, aside, fs::copy_options::recursive, error);
    if (!error) {
        makePrivate(aside, fs::perms::owner_all);
        for (const auto& entry : fs::directory_iterator(aside, error)) {
            if (entry.is_regular_file(error))
                makePrivate(entry.path(), fs::perms::owner_read | fs::perms::owner_write);
        }
    }
    if (!error) fs::rename(aside, to, error);
    if (error) fs::remove_all(aside, error);
}

void copyOlderLayout(const fs::path& folder)
{
    const auto old = folder / olderLayout;
    std::error_code error;
    if (fs::exists(callsFolder(folder), error) || !fs::exists(callsFolder(old), error)) return;
    copyCalls(callsFolder(old), callsFolder(folder));
    fs::copy_file(old / "profile.json", folder / "profile.json", error);
    if (!error) makePrivate(folder / "profile.json", fs::perms::owner_read | fs::perms::owner_write);
}

std::vector<fs::path> conversationFiles(const fs::path& folder)
{
    std::vector<fs::path> paths;
    std::error_code error;
    fs::directory_iterator entries(callsFolder(folder), error);
    if (error) return paths;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        if (it->path().extension() == ".jsonl") paths.push_back(it->path());
    }
    // A fixed order, so that records with equal times and ids always list alike.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::optional<CallRecord>> readAll(const std::vector<fs::path>& paths)
{
    std::vector<std::optional<CallRecord>> records(paths.size());
    forEachInParallel(paths.size(), [&] {
        return [&, buffer = files::PaddedBuffer(), reader = ConversationReader()](std::size_t i) mutable {
            if (buffer.load(paths[i])) records[i] = reader.read(buffer.data(), buffer.size(), buffer.capacity());
        };
    });
    return records;
}

} // namespace

WrenfalLibrary WrenfalLibrary::onThisDevice(const fs::path& base)
{
    WrenfalLibrary library(base / "Wrenfal");
    copyOlderLayout(library.folder());
    return library;
}

bool WrenfalLibrary::isValidConversationId(std::string_view id)
{
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::vector<CallRecord> WrenfalLibrary::calls() const
{
    auto read = readAll(conversationFiles(folder_));
    std::vector<CallRecord> records;
    records.reserve(read.size());
    for (auto& record : read) {
        if (record) records.push_back(std::move(*record));
    }
    std::stable_sort(records.begin(), records.end(), [](const CallRecord& a, const CallRecord& b) {
        if (a.at != b.at) return a.at < b.at;
        return a.conversation < b.conversation;
    });
    return records;
}

std::optional<std::string> WrenfalLibrary::name() const
{
    files::PaddedBuffer buffer;
    if (!buffer.load(folder_ / "profile.json")) return std::nullopt;
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document document;
    if (parser.iterate(buffer.data(), buffer.size(), buffer.capacity()).get(document)) return std::nullopt;
    simdjson::ondemand::object object;
    if (document.get_object().get(object)) return std::nullopt;
    std::optional<std::string> name;
    for (auto entry : object) {
        simdjson::ondemand::field field;
        std::string_view key;
        if (std::move(entry).get(field) || field.unescaped_key().get(key)) return std::nullopt;
        if (key == "name") {
            std::string_view text;
            if (field.value().get_string().get(text)) return std::nullopt;
            name = std::string(text);
        } else {
            // Walk the value anyway, so that a broken file is refused as a whole.
            if (json::detail::skip(field.value())) return std::nullopt;
        }
    }
    if (!json::detail::finished(document)) return std::nullopt;
    return name;
}

Result<void, LibraryError> WrenfalLibrary::saveName(const std::string& name) const
{
    if (auto made = files::makePrivateFolder(folder_); !made) return made;
    json::Object profile = json::Object::object();
    profile["name"] = name;
    return files::replaceWhole(folder_ / "profile.json", json::compact(profile, json::Slashes::escaped));
}

Result<void, LibraryError> WrenfalLibrary::appendLine(const std::string& line, const std::string& conversation) const
{
    if (!isValidConversationId(conversation))
        return LibraryError::invalidPayload("conversation id refused as a file name");
    if (auto made = files::makePrivateFolder(folder_); !made) return made;
    if (auto made = files::makePrivateFolder(callsFolder(folder_)); !made) return made;
    std::string bytes;
    bytes.reserve(line.size() + 1);
    bytes.append(line).append(1, '\n');
    return files::appendLine(callsFolder(folder_) / (conversation + ".jsonl"), bytes);
}

Result<void, LibraryError> WrenfalLibrary::begin(const std::string& conversation, const CallFocus& focus,
                                                 std::chrono::system_clock::time_point at) const
{
    json::Object line = json::Object::object();
    line["type"] = "call";
    line["conversation"] = conversation;
    line["at"] = isoTimestamp(at);
    line["focus"] = json::encode(focus);
    return appendLine(json::compact(line, json::Slashes::plain), conversation);
}

Result<void, LibraryError> WrenfalLibrary::append(const CallTurn& turn, const std::string& conversation) const
{
    return appendLine(json::compact(json::typed("turn", json::encode(turn)), json::Slashes::plain), conversation);
}

Result<void, LibraryError> WrenfalLibrary::append(const CallReview& review, const std::string& conversation) const
{
    return appendLine(json::compact(json::typed("review", json::encode(review)), json::Slashes::plain),
                      conversation);
}

Result<void, LibraryError> WrenfalLibrary::end(const std::string& conversation,
                                               std::chrono::system_clock::time_point at) const
{
    json::Object line = json::Object::object();
    line["type"] = "end";
    line["at"] = isoTimestamp(at);
    return appendLine(json::compact(line, json::Slashes::plain), conversation);
}

Result<void, LibraryError> WrenfalLibrary::discard(const std::string& conversation) const
{
    if (!isValidConversationId(conversation))
        return LibraryError::invalidPayload("conversation id refused as a file name");
    const auto path = callsFolder(folder_) / (conversation + ".jsonl");
    // unlink, not remove: a folder in the file's place is not the conversation.
    if (::unlink(path.c_str()) != 0) return LibraryError::io("remove " + path.string() + ": " + std::strerror(errno));
    return {};
}

TreeSnapshot WrenfalLibrary::garden(bool configured, bool reviewing, bool reviewFailed) const
{
    return Garden::snapshot(name(), calls(), configured, reviewing, reviewFailed);
}

Result<std::string, LibraryError> WrenfalLibrary::exportData(ExportKind kind) const
{
    // The array is written one conversation at a time, each indented one level
    // more, which gives the bytes of the whole array pretty-printed without
    // ever holding the whole library as one JSON tree. JSON text holds no raw
    // line feed inside a string, so every line feed is a line of the layout.
    try {
        std::string out = "[";
        bool first = true;
        for (const auto& call : calls()) {
            if (kind == ExportKind::insights && call.reviews.empty()) continue;
            json::Object entry = json::Object::object();
            entry["conversation"] = call.conversation;
            entry["at"] = call.at;
            auto& items = entry[kind == ExportKind::insights ? "reviews" : "turns"] = json::Object::array();
            if (kind == ExportKind::insights) {
                for (const auto& review : call.reviews) items.push_back(json::encode(review));
            } else {
                for (const auto& turn : call.turns) items.push_back(json::encode(turn));
            }
            out += first ? "\n  " : ",\n  ";
            first = false;
            for (char c : json::pretty(entry, json::Slashes::plain)) {
                out += c;
                if (c == '\n') out += "  ";
            }
        }
        out += first ? "]" : "\n]";
        return out;
    } catch (const std::exception& error) {
        return LibraryError::io(std::string("export: ") + error.what());
    }
}

} // namespace wrenfal
