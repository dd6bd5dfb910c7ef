#include "private_tmpfs.h"
#include "store_fixture.h"
#include "test_folder.h"

#include <QCoro/QCoroTask>
#include <condition_variable>
#include <mutex>

namespace wrenfal::testing {
namespace {

using namespace Qt::StringLiterals;
using Mode = WrenfalTalkButtonMode;
namespace fs = std::filesystem;

const QString folderMissing = u"找不到谈话记录的文件夹"_s;

class LibraryFolderTest : public StoreTest {
protected:
    // The store shows the fault: the garden with the notice and the button that looks again;
    // no call, no settings, no onboarding.
    void expectFolderMissing() {
        const WrenfalStore& store = this->store();
        EXPECT_EQ(store.screen(), WrenfalScreen::garden());
        EXPECT_EQ(store.noticeKey(), folderMissing);
        EXPECT_EQ(store.talkButtonMode(), Mode::reconnect);
        EXPECT_FALSE(store.showPreferencesButton());
        EXPECT_FALSE(store.showFinishPrevious());
    }

    fs::path away() const { return folder().parent_path() / "Wrenfal.away"; }
};

// The drive is unplugged (its mount point stays, empty) or the folder is moved away: a device
// that had a library reports it, makes nothing, and shows the garden again once it is back.
TEST_F(LibraryFolderTest, AFolderGoneIsReportedNotOnboardedAndTheGardenReturnsWithIt) {
    struct Case {
        const char* how;
        bool mountPointStays;
    };
    const Case cases[] = {{"moved away", false}, {"drive unplugged", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        forgetLibrary();
        saveName();
        const std::string kept = addCall(10, 2, true, true);
        addCall(20, 2, false, false); // unfinished: the secondary button shows with the garden
        WrenfalStore& store = startedStore();
        ASSERT_EQ(store.screen(), WrenfalScreen::garden());
        EXPECT_TRUE(preferences_->libraryMade()) << "recorded once the library was seen";

        fs::rename(folder(), away());
        if (c.mountPointStays)
            fs::create_directory(folder());
        {
            LogCapture log;
            refresh();
            EXPECT_TRUE(log.critical().join(u'\n').contains(u"holds no library"_s))
                << log.critical().join(u'\n').toStdString();
        }
        expectFolderMissing();
        EXPECT_EQ(store.t(folderMissing, WrenfalLanguage::en), u"The conversation folder can’t be found."_s);

        // Pressing the button looks again; nothing starts and nothing is written meanwhile.
        store.handlePrimaryTalkButton();
        ASSERT_TRUE(spinUntil([&] { return store.noticeKey() == folderMissing; }));
        QCoro::waitFor(store.startCall());
        store.finishPreviousCall();
        settle();
        expectFolderMissing();
        EXPECT_TRUE(calls_.made.empty());
        EXPECT_EQ(microphone_.requests, 0);
        EXPECT_EQ(fs::exists(folder()), c.mountPointStays);
        if (c.mountPointStays) {
            EXPECT_TRUE(fs::is_empty(folder()));
        }

        if (c.mountPointStays)
            fs::remove(folder());
        fs::rename(away(), folder());
        store.handlePrimaryTalkButton();
        // The press says at once that it looks again; the refresh after it brings the garden.
        ASSERT_TRUE(spinUntil(
            [&] { return store.noticeKey() != folderMissing && store.noticeKey() != u"正在重新连接"_s; }));
        waitUntilIdle();
        EXPECT_EQ(store.screen(), WrenfalScreen::garden());
        EXPECT_EQ(store.noticeKey(), std::nullopt);
        EXPECT_EQ(store.talkButtonMode(), Mode::resumeCall);
        EXPECT_TRUE(store.showPreferencesButton());
        EXPECT_EQ(store.tree()->name, "Ada");
        store_.reset();
        (void)kept;
    }
}

// The record outlives the process: a start with the folder already gone is the same fault. A
// start with nothing recorded and no folder is a new user, whatever language was saved before.
TEST_F(LibraryFolderTest, AtStartTheRecordTellsAFaultFromANewUser) {
    struct Case {
        const char* device;
        bool hadLibrary;
        bool languageSaved;
        WrenfalScreen screen;
    };
    const Case cases[] = {
        {"had a library", true, true, WrenfalScreen::garden()},
        {"had a library, language never chosen", true, false, WrenfalScreen::garden()},
        {"new", false, false, WrenfalScreen::chooseLanguage()},
        {"language chosen, name never saved", false, true, WrenfalScreen::askName()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        forgetLibrary();
        settings_->remove(u"wrenfal.language"_s);
        if (c.hadLibrary)
            preferences_->markLibraryMade();
        if (c.languageSaved)
            preferences_->saveLanguage(WrenfalLanguage::en);
        WrenfalStore& store = startedStore();
        EXPECT_EQ(store.screen(), c.screen);
        if (c.hadLibrary) {
            expectFolderMissing();
        } else {
            EXPECT_EQ(store.noticeKey(), std::nullopt);
        }
        EXPECT_FALSE(fs::exists(folder()));
        store_.reset();
    }
}

// The first name saved makes the library, and is recorded then.
TEST_F(LibraryFolderTest, SavingTheFirstNameRecordsTheLibrary) {
    preferences_->saveLanguage(WrenfalLanguage::en);
    WrenfalStore& store = startedStore();
    ASSERT_EQ(store.screen(), WrenfalScreen::askName());
    EXPECT_FALSE(preferences_->libraryMade());
    ASSERT_TRUE(QCoro::waitFor(store.submitOnboardingName(u"Ada"_s)));
    EXPECT_TRUE(preferences_->libraryMade());

    fs::remove_all(folder());
    store.skipIntro();
    ASSERT_TRUE(spinUntil([&] { return store.noticeKey() == folderMissing; }));
    expectFolderMissing();
    EXPECT_FALSE(fs::exists(folder()));
}

// A job that holds the store's library worker until the test lets it go: the test controls
// when the worker runs, and so sees what waits for it.
class WorkerHold {
public:
    WrenfalStore::ExportBytes bytes() {
        return WrenfalStore::ExportBytes(new std::string, [this](const std::string* freed) {
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
            delete freed;
        });
    }
    void waitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// The name goes to disk on the library worker: while the worker is busy the action waits
// without blocking the main thread, and nothing is written on it.
TEST_F(LibraryFolderTest, TheNameIsWrittenOnTheLibraryWorker_WithTheWorkerHeldByTheTest) {
    struct Case {
        const char* where;
        std::function<QCoro::Task<bool>(WrenfalStore&)> save;
    };
    const Case cases[] = {
        {"onboarding",
         [](WrenfalStore& store) {
             return store.submitOnboardingName(u"Ada"_s);
         }},
        {"settings",
         [](WrenfalStore& store) {
             return store.saveSettingsName(u"Ada"_s);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        forgetLibrary();
        preferences_->saveLanguage(WrenfalLanguage::en);
        WrenfalStore& store = startedStore();
        WorkerHold hold;
        store.discardExport(hold.bytes());
        hold.waitUntilHeld();

        QCoro::Task<bool> saving = c.save(store);
        settle();
        EXPECT_FALSE(saving.isReady());
        EXPECT_FALSE(fs::exists(folder() / "profile.json")) << "written on the main thread";
        hold.release();
        EXPECT_TRUE(QCoro::waitFor(std::move(saving)));
        EXPECT_EQ(library().name(), "Ada");
        EXPECT_TRUE(preferences_->libraryMade());
        store_.reset();
    }
}

class ReviewStorageTest : public StoreTest {
protected:
    std::size_t reviewsOf(const std::string& conversation) const {
        for (const CallRecord& call : library().calls())
            if (call.conversation == conversation)
                return call.reviews.size();
        return 0;
    }
};

// The library is on a file system mounted read-only (an injected fault: the test's own tmpfs):
// the answer to a review cannot be kept, so the service is not asked again for it on every
// refresh; once the folder is writable again it is.
TEST_F(ReviewStorageTest, AReviewThatCannotBeStoredIsNotAskedForAgainUntilTheFolderIsWritable) {
    PrivateTmpfs disk(folder(), 1 << 20);
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    saveName();
    const std::string ended = addCall(10, 2, true, false);
    ASSERT_TRUE(disk.setReadOnly(true));

    WrenfalStore& store = startedStore();
    EXPECT_EQ(service_.reviewRequests.size(), 1U);
    EXPECT_EQ(store.noticeKey(), u"回顾中断，下次打开时重试"_s);
    for (int again = 0; again < 3; ++again) {
        refresh();
        waitUntilIdle();
    }
    EXPECT_EQ(service_.reviewRequests.size(), 1U) << "asked again for an answer that cannot be kept";
    EXPECT_EQ(store.noticeKey(), u"回顾中断，下次打开时重试"_s);
    EXPECT_EQ(reviewsOf(ended), 0U);

    ASSERT_TRUE(disk.setReadOnly(false));
    refresh();
    ASSERT_TRUE(spinUntil([&] { return reviewsOf(ended) == 1; }));
    waitUntilIdle();
    EXPECT_EQ(service_.reviewRequests.size(), 2U);
    EXPECT_EQ(store.noticeKey(), std::nullopt);
}

// A conversation's file goes while its review is on its way: the review is dropped with a
// logged reason, not written to a new file of its own.
TEST_F(ReviewStorageTest, AReviewOfAConversationWhoseFileWentIsDroppedNotWrittenAlone) {
    saveName();
    const std::string gone = addCall(10, 2, true, false);
    const auto path = folder() / "calls" / (gone + ".jsonl");
    service_.review = [&](const QJsonObject& packet) {
        fs::remove(path);
        return TestService::reviewWithInsight(packet.value(u"conversation"_s).toString());
    };
    LogCapture log;
    startedStore();
    EXPECT_EQ(service_.reviewRequests.size(), 1U);
    EXPECT_FALSE(fs::exists(path)) << "a file holding only the review";
    EXPECT_TRUE(
        log.warnings().join(u'\n').contains(u"Dropped the review of "_s + QString::fromStdString(gone)))
        << log.warnings().join(u'\n').toStdString();
    refresh();
    waitUntilIdle();
    EXPECT_EQ(service_.reviewRequests.size(), 1U);
}

} // namespace
} // namespace wrenfal::testing
