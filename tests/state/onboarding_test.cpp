/*
 * Walks the store through its first-run screens by calling its onboarding actions: choosing a
 * language, submitting a name, stepping through or skipping the intro, and arriving at the
 * welcome. After each action the tests compare the screen with what reached the preferences and
 * the library. The service's status request counter shows whether a refresh has run, since the
 * tree picks up a new name through a refresh rather than straight from the submission.
 */
#include "store_fixture.h"

namespace wrenfal::testing {
namespace {

using namespace Qt::StringLiterals;

class OnboardingTest : public StoreTest {};

TEST_F(OnboardingTest, FirstStartWalksFromLanguageThroughNameAndIntroToTheWelcome) {
    WrenfalStore& store = startedStore();
    ASSERT_EQ(store.screen(), WrenfalScreen::chooseLanguage());

    store.selectOnboardingLanguage(WrenfalLanguage::en);
    EXPECT_EQ(store.language(), WrenfalLanguage::en);
    EXPECT_EQ(preferences_->savedLanguage(), WrenfalLanguage::en);
    EXPECT_EQ(store.screen(), WrenfalScreen::askName());

    // Baseline for the check below: submitting the name must leave this count unchanged.
    const int statusBefore = service_.statusRequests;
    EXPECT_TRUE(QCoro::waitFor(store.submitOnboardingName(u"  Ada "_s)));
    EXPECT_EQ(library().name(), "Ada");
    EXPECT_EQ(store.screen(), WrenfalScreen::intro(0));
    // No refresh yet: the tree learns the name when the intro ends.
    EXPECT_EQ(store.tree()->name, std::nullopt);
    EXPECT_EQ(service_.statusRequests, statusBefore);

    for (int scene = 1; scene <= 3; ++scene) {
        store.advanceIntro();
        EXPECT_EQ(store.screen(), WrenfalScreen::intro(scene));
    }
    // Scenes run from 0 to 3, so this fourth advance leaves the intro. The refresh it starts is
    // asynchronous, which is why the next screen is polled for.
    store.advanceIntro();
    ASSERT_TRUE(spinUntil([&] { return store.screen() == WrenfalScreen::welcomeHome(); }));
    EXPECT_EQ(store.tree()->name, "Ada");
    EXPECT_EQ(store.talkButtonMode(), WrenfalTalkButtonMode::newStory);
    EXPECT_TRUE(store.showPreferencesButton());
}

TEST_F(OnboardingTest, SkipEndsTheIntroFromAnyScene) {
    WrenfalStore& store = startedStore();
    store.selectOnboardingLanguage(WrenfalLanguage::zhCN);
    ASSERT_TRUE(QCoro::waitFor(store.submitOnboardingName(u"Ada"_s)));
    store.advanceIntro();
    store.skipIntro();
    ASSERT_TRUE(spinUntil([&] { return store.screen() == WrenfalScreen::welcomeHome(); }));
}

TEST_F(OnboardingTest, AdvanceDoesNothingOutsideTheIntro) {
    WrenfalStore& store = startedStore();
    const int before = service_.statusRequests;
    store.advanceIntro();
    // Gives a wrongly started refresh time to reach the service before the counts are compared.
    settle();
    EXPECT_EQ(store.screen(), WrenfalScreen::chooseLanguage());
    EXPECT_EQ(service_.statusRequests, before);
}

TEST_F(OnboardingTest, NameThatIsRejectedOrCannotBeSavedKeepsTheNameScreen) {
    struct Case {
        const char* why;
        QString name;
        bool profileIsAFolder;
    };
    const Case cases[] = {
        {"only white space", u" \n "_s, false},
        {"too long", QString(81, u'名'), false},
        {"profile cannot be written", u"Ada"_s, true},
    };
    // With a language already saved, the store opens on the name screen.
    preferences_->saveLanguage(WrenfalLanguage::zhCN);
    WrenfalStore& store = startedStore();
    ASSERT_EQ(store.screen(), WrenfalScreen::askName());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.profileIsAFolder)
            std::filesystem::create_directories(folder() / "profile.json");
        EXPECT_FALSE(QCoro::waitFor(store.submitOnboardingName(c.name)));
        EXPECT_EQ(store.noticeKey(), u"无法保存称呼"_s);
        EXPECT_EQ(store.screen(), WrenfalScreen::askName());
    }
    // The folder from the last case still blocks the profile path. Removing it lets the same store
    // accept a name, which also clears the notice.
    std::filesystem::remove_all(folder() / "profile.json");
    EXPECT_TRUE(QCoro::waitFor(store.submitOnboardingName(u"Ada"_s)));
    EXPECT_EQ(store.noticeKey(), std::nullopt);
}

} // namespace
} // namespace wrenfal::testing
