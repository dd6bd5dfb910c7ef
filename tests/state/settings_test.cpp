/*
 * Exercises the settings sheet and the export: loading and choosing voices, saving a name,
 * changing the language and writing a file. The tests act through the store and check the result
 * in three places: what the store shows, what the preferences or the library hold, and how many
 * requests the service got. Failures are brought about with real means such as a folder in the
 * place of a file, a stopped service or a limit on file size. A failed action must leave the
 * earlier data in place.
 */
#include "store_fixture.h"

#include <QFile>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>

namespace wrenfal::testing {
namespace {

using namespace Qt::StringLiterals;

class SettingsTest : public StoreTest {};

TEST_F(SettingsTest, VoicesLoadOnceAndASavedVoiceTheServiceDropsIsReplacedButKept) {
    struct Case {
        const char* saved;
        std::optional<QString> savedVoice;
        QString selected;
    };
    const Case cases[] = {
        {"nothing saved", std::nullopt, u"wren"_s},
        {"an offered voice saved", u"ember"_s, u"ember"_s},
        {"a voice the service no longer offers", u"gone"_s, u"wren"_s},
    };
    saveName();
    // The service offers wren and ember, with wren as its default. The voice the store falls back
    // on by itself, sorrel, is deliberately absent from the list.
    service_.status = {200, TestService::statusBody(true, {u"wren"_s, u"ember"_s}, u"wren"_s), {}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        // The settings outlive the store of each case, so the voice saved by the case before has
        // to be removed.
        settings_->remove(u"wrenfal.voice"_s);
        if (c.savedVoice)
            preferences_->saveVoice(*c.savedVoice);
        WrenfalStore& store = startedStore();
        // Until the list is loaded the saved voice is taken as it is, even `gone`, and sorrel
        // stands in when none is saved. Once loaded, a voice missing from the list gives way to
        // wren.
        EXPECT_EQ(store.selectedVoice(), c.savedVoice.value_or(u"sorrel"_s));
        const int before = service_.statusRequests;

        store.openSettings();
        EXPECT_TRUE(store.settingsPresented());
        ASSERT_TRUE(spinUntil([&] { return store.voicesLoaded(); }));
        EXPECT_EQ(store.availableVoices(), (QStringList{u"wren"_s, u"ember"_s}));
        EXPECT_EQ(store.defaultVoice(), u"wren"_s);
        EXPECT_EQ(store.selectedVoice(), c.selected);
        // The replacement is not written back: with `gone` saved, wren is selected but `gone`
        // stays in the preferences.
        EXPECT_EQ(preferences_->savedVoice(), c.savedVoice);

        store.setSettingsPresented(false);
        store.openSettings();
        settle();
        // One request for two openings: the list loaded the first time is used again.
        EXPECT_EQ(service_.statusRequests, before + 1);
        store_.reset();
    }
}

TEST_F(SettingsTest, ChoosingAVoiceSavesItForTheNextCall) {
    saveName();
    WrenfalStore& store = startedStore();
    store.selectVoice(u"ember"_s);
    EXPECT_EQ(store.selectedVoice(), u"ember"_s);
    EXPECT_EQ(preferences_->savedVoice(), u"ember"_s);
    store.handlePrimaryTalkButton();
    ASSERT_TRUE(spinUntil([&] { return !calls_.made.empty(); }));
    ASSERT_EQ(calls_.made.size(), 1U);
    EXPECT_EQ(calls_.last().request.voice, u"ember"_s);
}

TEST_F(SettingsTest, VoicesThatCannotBeLoadedAreAskedForAgainNextTime) {
    saveName();
    WrenfalStore& store = startedStore();
    // Set after the store has started, so that the failure hits the loading of voices and not the
    // first refresh.
    service_.status = {500, {}, {}};
    store.openSettings();
    ASSERT_TRUE(spinUntil([&] { return store.settingsStatusKey().has_value(); }));
    EXPECT_EQ(store.settingsStatusKey(), u"无法读取音色列表"_s);
    EXPECT_FALSE(store.voicesLoaded());
    EXPECT_TRUE(store.availableVoices().isEmpty());

    service_.status = {200, TestService::statusBody(true, {u"wren"_s}, u"wren"_s), {}};
    store.openSettings();
    // Checked without waiting: opening the sheet clears the old error before the new answer
    // arrives.
    EXPECT_EQ(store.settingsStatusKey(), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return store.voicesLoaded(); }));
    EXPECT_EQ(store.availableVoices(), QStringList{u"wren"_s});
}

TEST_F(SettingsTest, SavingANameStoresItTrimmedOrReportsWhyNot) {
    struct Case {
        const char* name;
        QString typed;
        bool saved;
        std::string stored;
    };
    const Case cases[] = {
        {"spaces around it", u"  Grace Hopper \n"_s, true, "Grace Hopper"},
        {"only spaces", u"   "_s, false, "Ada"},
        {"81 characters", QString(81, u'x'), false, "Ada"},
    };
    saveName("Ada");
    WrenfalStore& store = startedStore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case stores another name, so each round puts Ada back and refreshes before it
        // tries its own input.
        saveName("Ada");
        refresh();
        store.openSettings();
        const int before = service_.statusRequests;
        EXPECT_EQ(QCoro::waitFor(store.saveSettingsName(c.typed)), c.saved);
        EXPECT_EQ(library().name(), c.stored);
        // The sheet closes when the name was saved and stays open, with the error, when it was
        // not.
        EXPECT_EQ(store.settingsPresented(), !c.saved);
        EXPECT_EQ(store.settingsStatusKey(),
                  c.saved ? std::nullopt : std::optional<QString>(u"无法保存称呼"_s));
        // A saved name shows at once: the garden has refreshed.
        if (c.saved) {
            EXPECT_GT(service_.statusRequests, before);
            EXPECT_EQ(store.tree()->name, c.stored);
        }
    }
}

TEST_F(SettingsTest, ProfileThatCannotBeWrittenKeepsTheSheetOpen) {
    saveName("Ada");
    WrenfalStore& store = startedStore();
    // The file has to go first, because a folder cannot be created where a regular file exists.
    std::filesystem::remove(folder() / "profile.json");
    std::filesystem::create_directories(folder() / "profile.json");
    store.openSettings();
    EXPECT_FALSE(QCoro::waitFor(store.saveSettingsName(u"Grace"_s)));
    EXPECT_TRUE(store.settingsPresented());
    EXPECT_EQ(store.settingsStatusKey(), u"无法保存称呼"_s);
}

TEST_F(SettingsTest, LanguageChangeWhileOfflineSwitchesTextsAndKeepsTheNotice) {
    saveName();
    addCall(10, 2, true, true);
    // Stopped before the store is built, so its first refresh already fails and sets the offline
    // notice.
    service_.stop();
    WrenfalStore& store = startedStore();
    ASSERT_EQ(store.noticeKey(), u"连不上 Wrenfal，可以先看看从前的谈话"_s);
    // Appears only when the refresh after the change has presented.
    addCall(20, 2, true, true);

    store.selectSettingsLanguage(WrenfalLanguage::en);
    EXPECT_EQ(store.language(), WrenfalLanguage::en);
    // The notice is kept as a key and translated when read. A language change therefore alters the
    // text, while the key compared below stays the same.
    EXPECT_EQ(store.t(*store.noticeKey()),
              u"Can’t reach Wrenfal. You can still read your earlier conversations."_s);
    EXPECT_EQ(preferences_->savedLanguage(), WrenfalLanguage::en);
    ASSERT_TRUE(spinUntil([&] { return store.tree()->timeline.size() == 2; }));
    EXPECT_EQ(store.noticeKey(), u"连不上 Wrenfal，可以先看看从前的谈话"_s);
    EXPECT_EQ(store.talkButtonMode(), WrenfalTalkButtonMode::reconnect);
}

// Writing past RLIMIT_FSIZE fails with EFBIG (SIGXFSZ ignored): a write that stops half way, for real.
class FileSizeLimit {
public:
    // The signal is ignored in the initialiser, before the limit is lowered, because by default
    // SIGXFSZ ends the process. Limit and handler hold for the whole process, so an instance
    // should live no longer than the write it is meant to cut short.
    explicit FileSizeLimit(rlim_t bytes)
        : previousHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Lowers just the soft limit. The hard limit stays, so the destructor can raise the soft
        // one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // Undoes the steps in reverse: the limit is lifted before the old handler returns, so no
        // write meets the limit with the signal active.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // A copy would restore the limit and the handler a second time, perhaps while another instance
    // still needs them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int);
};

TEST_F(SettingsTest, AnExportIsWrittenWholeOrTheTargetStaysAsItWas_WithFileSizeLimitFault) {
    struct Case {
        const char* why;
        const char* target;
        std::optional<std::string> before; // the target's bytes beforehand
        bool cutShort;                     // the disk takes only part of the bytes
        bool written;
    };
    // The export is 200,000 bytes. Over the 300,000 byte file, a write that did not shorten it
    // would leave 100,000 old bytes at the end. In the cut-short cases the limit is 64 * 1024 =
    // 65,536 bytes, so about a third fits.
    const Case cases[] = {
        {"a new file", "out/export.json", std::nullopt, false, true},
        {"over a longer existing file", "out/export.json", std::string(300'000, 'o'), false, true},
        {"into a folder that does not exist", "missing/export.json", std::nullopt, false, false},
        {"a write cut short keeps the existing file", "out/export.json", std::string("[\"old\"]"), true,
         false},
        {"a write cut short creates nothing", "out/export.json", std::nullopt, true, false},
    };
    saveName();
    WrenfalStore& store = startedStore();
    // One shared, constant buffer serves all the cases and can stay alive for as long as a writer
    // holds it.
    const auto bytes = std::make_shared<const std::string>(200'000, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::filesystem::path out = std::filesystem::path(dir_.path().toStdString()) / "out";
        std::filesystem::remove_all(out);
        // Just `out` is created, so the target under `missing` has no parent folder.
        std::filesystem::create_directories(out);
        const QString target = dir_.filePath(QString::fromLatin1(c.target));
        if (c.before) {
            // Closed at the end of this block, so the old bytes are in place before the export
            // starts.
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.before->data(), static_cast<qint64>(c.before->size()));
        }
        bool written = false;
        {
            // Built in place because the type cannot be copied. The enclosing block lifts the
            // limit once the write has finished, before the target is read back.
            const std::optional<FileSizeLimit> limit =
                c.cutShort ? std::optional<FileSizeLimit>(std::in_place, 64 * 1024) : std::nullopt;
            QFuture<bool> writing = store.writeExport(target, bytes);
            ASSERT_TRUE(spinUntil([&] { return writing.isFinished(); }));
            written = writing.result();
        }
        EXPECT_EQ(written, c.written);
        // A target that cannot be opened counts as absent, which is what the cases with no file
        // before and a failed write expect.
        QFile file(target);
        const std::optional<std::string> after =
            file.open(QIODevice::ReadOnly) ? std::optional(file.readAll().toStdString()) : std::nullopt;
        const std::optional<std::string> expected = c.written ? std::optional(*bytes) : c.before;
        ASSERT_EQ(after.has_value(), expected.has_value());
        if (after) {
            EXPECT_EQ(after->size(), expected->size());
            // Compared inside EXPECT_TRUE so that a mismatch does not print both contents in full.
            EXPECT_TRUE(*after == *expected) << "the file holds other bytes";
        }
        // The folder may hold the target and nothing else: one entry if the target exists,
        // otherwise none. A leftover partial file would raise the count.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), after ? 1 : 0)
            << "no temporary file is left beside it";
    }
}

} // namespace
} // namespace wrenfal::testing
