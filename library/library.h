#pragma once

#include "conversation_reader.h"
#include "files.h"
#include "garden.h"
#include "library_error.h"
#include "records.h"
#include "result.h"
#include "trash.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace wrenfal {

enum class ExportKind { insights, transcripts };

// Default file names offered to the save dialog.
std::string exportFileName(std::optional<ExportKind> kind);

// Why a file in calls/ is not listed, or is listed without some of its lines.
enum class FileProblem {
    unlisted,          // the calls folder cannot be listed
    notRegular,        // a link, a folder, a pipe: never read, never written
    badName,           // the name is not a conversation id, so nothing could be written to it
    unreadable,        // cannot be opened or read
    noOpening,         // no usable opening line
    otherConversation, // its opening line names another conversation than its name
};

struct FileReport {
    std::filesystem::path path;
    std::optional<FileProblem> problem; // absent when the file is listed
    std::string detail;                 // the system's reason, or the conversation named
    std::vector<SkippedLine> lines;     // lines left out
    bool operator==(const FileReport&) const = default;
};

// Why a file with a problem is not listed, for a log or a person.
std::string describe(const FileReport& report);

// What one listing read, so that the next reads again only the files that
// changed, appeared or vanished. It belongs to one lister at a time and has no
// lock: moved, never copied, so that handing it to another thread is explicit.
class ListingCache {
public:
    ListingCache() = default;
    ListingCache(ListingCache&&) noexcept = default;
    ListingCache& operator=(ListingCache&&) noexcept = default;
    ListingCache(const ListingCache&) = delete;
    ListingCache& operator=(const ListingCache&) = delete;

    // How many files the last listing opened and read through.
    std::size_t lastRead() const { return lastRead_; }

    struct Entry {
        files::FileStamp stamp;
        bool settled = false; // the stamp was old enough at the read to show any later change
        std::shared_ptr<const CallSummary> summary; // shared with the listings that give it
        std::optional<FileReport> report;           // always with its lines: a caller may ask for them later
        std::uint64_t listed = 0;                   // the listing that last saw the file
    };
    using Entries = std::unordered_map<std::string, Entry>; // by path

    // The calls folder's conversation files and refused entries, as last listed.
    struct Folder;

private:
    friend class WrenfalLibrary;
    std::shared_ptr<const Folder> folder_;
    Entries entries_;
    std::uint64_t listings_ = 0;
    std::size_t lastRead_ = 0;
};

// Every conversation on the device, one append-only JSON-lines file each, and
// the profile with the user's name. A small value: it keeps no file open and no
// cache of its own; a lister may keep a ListingCache.
class WrenfalLibrary {
public:
    explicit WrenfalLibrary(std::filesystem::path folder)
        : folder_(std::move(folder)) {}

    // The library in base/Wrenfal, after the one-time copy from the older layout;
    // entries of the old calls folder that are not regular files are not copied
    // and come back in `skipped`.
    static WrenfalLibrary onThisDevice(const std::filesystem::path& base,
                                       std::vector<FileReport>* skipped = nullptr);

    const std::filesystem::path& folder() const { return folder_; }
    // Whether the folder holds a library at all: its profile or its calls folder. An unmounted
    // drive leaves an empty mount point, which holds neither.
    bool found() const;
    // Whether the calls folder looks writable now (see files::looksWritable).
    bool looksWritable() const;

    // Every readable conversation, by `at` then conversation id. Never fails.
    // A conversation is read only from the regular file named after it, so that
    // what is listed is what is written to. `reports` gets every file that is
    // not listed or lost lines, in file-name order.
    std::vector<CallRecord> calls(std::vector<FileReport>* reports = nullptr) const;
    // The same conversations, in the same order, each without its turns' texts.
    std::vector<CallSummary> listing(std::vector<FileReport>* reports = nullptr) const;
    // The same listing, reading again only what changed since the one that filled `cache`; an
    // unchanged file's summary is the one given before, shared, not copied.
    std::vector<std::shared_ptr<const CallSummary>> listing(ListingCache& cache,
                                                            std::vector<FileReport>* reports = nullptr) const;
    // One conversation read whole from its file, as calls() would list it now; nothing when it
    // would not be listed.
    std::optional<CallRecord> call(const std::string& conversation, ConversationReader& reader) const;

    std::optional<std::string> name() const;
    Result<void, LibraryError> saveName(const std::string& name) const;

    Result<void, LibraryError> begin(const std::string& conversation, const CallFocus& focus,
                                     std::chrono::system_clock::time_point at) const;
    Result<void, LibraryError> append(const CallTurn& turn, const std::string& conversation) const;
    Result<void, LibraryError> append(const CallReview& review, const std::string& conversation) const;
    Result<void, LibraryError> end(const std::string& conversation,
                                   std::chrono::system_clock::time_point at) const;
    // The raw appender the four above use: one line, repairing a cut-off last line first. A review
    // and an end line are added only to the conversation's existing file; the others may start it.
    Result<void, LibraryError> appendLine(const std::string& line, const std::string& conversation) const;
    Result<void, LibraryError> discard(const std::string& conversation) const;
    // The user's deletion: the conversation's file goes to the trash (see trash.h), never unlinked.
    Result<TrashedFile, TrashError> moveToTrash(const std::string& conversation,
                                                const std::filesystem::path& homeTrash,
                                                std::chrono::system_clock::time_point at) const;

    TreeSnapshot garden(bool configured, bool reviewing, bool reviewFailed) const;
    Result<std::string, LibraryError> exportData(ExportKind kind) const;

    static bool isValidConversationId(std::string_view id);

    bool operator==(const WrenfalLibrary&) const = default;

private:
    Result<void, LibraryError> appendLine(const std::string& line, const std::string& conversation,
                                          files::AppendTo to) const;

    std::filesystem::path folder_;
};

} // namespace wrenfal
