/*
 * Drives the real application object, and in one test its window, with scripted calls, microphone
 * and sleeps against a service inside the test process or a companion process. Where a test needs
 * settings or a profile at launch, it writes them to the temporary home before building the app,
 * because a chosen address decides whether a companion is started. The splash must be marked
 * finished as well as the store started before the first screen is expected. From there the tests
 * spin the event loop until the store's state changes, then check what was requested, written or
 * launched.
 */
#include "app/main_window.h"
#include "app/wrenfal_app.h"
#include "store_fixture.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <csignal>

namespace wrenfal::testing {
namespace {

using namespace Qt::StringLiterals;

// The application's own objects over a temporary home: XDG_DATA_HOME and
// XDG_CONFIG_HOME point into it for the test's length.
class AppEntryTest : public ::testing::Test {
protected:
    // The temporary folder is a member, so it exists before this body runs although it is declared
    // further down. The variables must be set before any settings or app object looks for its
    // files.
    AppEntryTest() {
        qputenv("XDG_DATA_HOME", dir_.filePath(u"data"_s).toUtf8());
        qputenv("XDG_CONFIG_HOME", dir_.filePath(u"config"_s).toUtf8());
    }
    ~AppEntryTest() override {
        // Probe waits of a store that is gone see it gone and end.
        probes_.pass();
        // Both are unset rather than put back, so what runs after a test sees no value from before
        // it either.
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    // The values go by position and must keep the order StorePlatform expects. The fourth is left
    // empty, and probe waits get a sleeper of their own so that they can be held apart from the
    // others.
    StorePlatform platform() {
        return StorePlatform{
            calls_.factory(), microphone_.permission(), sleeper_.sleeper(), {}, probes_.sleeper()};
    }

    QTemporaryDir dir_;
    TestService service_;
    ScriptedCalls calls_;
    ScriptedMicrophone microphone_;
    ScriptedSleeper sleeper_;
    HeldSleeps probes_;
};

TEST_F(AppEntryTest, FirstLaunchReadsTheUserSettingsAndMakesNoLibraryFolder) {
    {
        // The inner scope matters: QSettings writes its pending values when it is destroyed, so
        // the file is on disk before the app is built.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, u"org.wrenfal.Wrenfal"_s);
        settings.setValue(u"wrenfal.language"_s, u"en"_s);
        settings.setValue(u"wrenfal.serverURL"_s, service_.baseURL());
    }
    ASSERT_TRUE(QFile::exists(dir_.filePath(u"config/org.wrenfal.Wrenfal.ini"_s)));

    WrenfalApp app(platform());
    // The language is checked before start, so it must have been read while the app was being
    // built.
    EXPECT_EQ(app.store().language(), WrenfalLanguage::en);
    app.store().markSplashAnimationFinished();
    app.store().start();
    ASSERT_TRUE(spinUntil([&] { return app.store().screen() == WrenfalScreen::askName(); }));
    EXPECT_EQ(service_.statusRequests, 1);
    // By now the service has been asked and a screen chosen, yet nothing has been written. Looking
    // alone must not create the folder.
    EXPECT_FALSE(QFile::exists(dir_.filePath(u"data/Wrenfal"_s)));

    // The folder appears with the first file written.
    ASSERT_TRUE(QCoro::waitFor(app.store().submitOnboardingName(u"Ada"_s)));
    EXPECT_TRUE(QFile::exists(dir_.filePath(u"data/Wrenfal/profile.json"_s)));
}

TEST_F(AppEntryTest, WindowStartsTheStoreOnceWhateverHowOftenItAppears) {
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, u"org.wrenfal.Wrenfal"_s);
        settings.setValue(u"wrenfal.serverURL"_s, service_.baseURL());
    }
    WrenfalApp app(platform());
    MainWindow window(app.store());
    window.show();
    ASSERT_TRUE(spinUntil([&] { return service_.statusRequests == 1; }));
    // Hiding and showing gives the window a second appearance. A start tied to each appearance
    // would send a second status request.
    window.hide();
    window.show();
    app.store().markSplashAnimationFinished();
    ASSERT_TRUE(spinUntil([&] { return app.store().tree().has_value(); }));
    // Pending events get their turn before the count is checked again; without this a late second
    // request would go unnoticed.
    settle();
    EXPECT_EQ(service_.statusRequests, 1);
}

TEST_F(AppEntryTest, ReconnectReadsTheSettingsFileAgainAndSaysItIsTrying) {
    TestService dead;
    // The stopped service still tells its address, which gives the test one where nothing answers.
    dead.stop();
    const QString ini = dir_.filePath(u"config/org.wrenfal.Wrenfal.ini"_s);
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(u"wrenfal.language"_s, u"en"_s);
        settings.setValue(u"wrenfal.serverURL"_s, dead.baseURL());
    }
    // A stored name is put in place before launch so that the start reaches the talk button
    // instead of asking for a name, as in the first test.
    ASSERT_TRUE(QDir().mkpath(dir_.filePath(u"data/Wrenfal"_s)));
    QFile profile(dir_.filePath(u"data/Wrenfal/profile.json"_s));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write(R"({"name":"Ada"})");
    profile.close();

    WrenfalApp app(platform());
    WrenfalStore& store = app.store();
    store.markSplashAnimationFinished();
    app.start();
    ASSERT_TRUE(spinUntil([&] { return store.talkButtonMode() == WrenfalTalkButtonMode::reconnect; }));
    EXPECT_EQ(store.serviceAddress(), dead.baseURL()) << "the offline notice names the address it tried";

    // A press that fails again is seen: the notice changes at once and comes back.
    store.handlePrimaryTalkButton();
    // There is no spinning before this check: the notice has to change within the press itself, or
    // a second failure would look as if nothing had happened.
    EXPECT_EQ(store.noticeKey(), u"正在重新连接"_s);
    ASSERT_TRUE(spinUntil([&] { return store.noticeKey() == u"连不上 Wrenfal，请检查网络后重试"_s; }));
    EXPECT_EQ(store.talkButtonMode(), WrenfalTalkButtonMode::reconnect);

    // The user fixes the address in the file while the app runs; the next press uses it.
    {
        // A separate settings object stands for an editor outside the app. It writes the file when
        // its scope ends, before the next press.
        QSettings outside(ini, QSettings::IniFormat);
        outside.setValue(u"wrenfal.serverURL"_s, service_.baseURL());
    }
    store.handlePrimaryTalkButton();
    ASSERT_TRUE(spinUntil([&] { return store.talkButtonMode() == WrenfalTalkButtonMode::newStory; }));
    EXPECT_EQ(store.noticeKey(), std::nullopt);
    EXPECT_EQ(store.serviceAddress(), service_.baseURL());
    // The start and the first press went to the dead address, so the one request seen here comes
    // from the second press.
    EXPECT_EQ(service_.statusRequests, 1);
    EXPECT_EQ(app.companion(), nullptr) << "a chosen address starts no companion";
}

TEST_F(AppEntryTest, WithNoAddressChosenTheStoreAsksTheCompanionTheAppStarted) {
    const std::optional<CompanionLaunch> launch = findCompanion(QStringLiteral(WRENFAL_BUILD_APP_DIR));
    // The launcher and the native package are separate needs, and a machine may lack either.
    // Skipping keeps such a machine from reporting a failure.
    if (!launch || !QFileInfo::exists(QStringLiteral(WRENFAL_SOURCE_DIR "/peer/node_modules/@roamhq/wrtc")))
        GTEST_SKIP() << "node or the companion's npm packages are not installed (scripts/deps.sh)";
    // Kept outside the scope because it is needed after the app, and its companion object with it,
    // has been destroyed.
    qint64 companionPid = 0;
    {
        WrenfalApp app(platform(), launch);
        WrenfalStore& store = app.store();
        ASSERT_NE(app.companion(), nullptr);
        store.markSplashAnimationFinished();
        app.start();
        // A real process has to start and answer here, hence the longer limit.
        ASSERT_TRUE(spinUntil([&] { return store.tree().has_value(); }, std::chrono::seconds(30)));
        EXPECT_TRUE(store.serviceAddress().startsWith(u"http://127.0.0.1:"_s))
            << store.serviceAddress().toStdString();
        EXPECT_NE(store.serviceAddress(), WrenfalPreferences::defaultServerURL) << "the port it picked";
        // No language was stored in this test, so the first screen asks for one.
        EXPECT_EQ(store.screen(), WrenfalScreen::chooseLanguage());
        EXPECT_EQ(app.companion()->starts(), 1);
        companionPid = app.companion()->processId();
        EXPECT_GT(companionPid, 0);
    }
    // Signal 0 delivers nothing and only asks whether the process exists. An ended but unreaped
    // child would still count as existing, so this also needs the app to have waited for it.
    EXPECT_NE(::kill(static_cast<pid_t>(companionPid), 0), 0) << "the companion ends with the app";
}

TEST_F(AppEntryTest, AReconnectAfterTheStoredAddressIsRemovedStartsTheCompanion) {
    const std::optional<CompanionLaunch> launch = findCompanion(QStringLiteral(WRENFAL_BUILD_APP_DIR));
    if (!launch || !QFileInfo::exists(QStringLiteral(WRENFAL_SOURCE_DIR "/peer/node_modules/@roamhq/wrtc")))
        GTEST_SKIP() << "node or the companion's npm packages are not installed (scripts/deps.sh)";
    TestService dead;
    dead.stop();
    const QString ini = dir_.filePath(u"config/org.wrenfal.Wrenfal.ini"_s);
    // The temporary object is destroyed at the end of this statement, which writes the address to
    // the file at once.
    QSettings(ini, QSettings::IniFormat).setValue(u"wrenfal.serverURL"_s, dead.baseURL());
    ASSERT_TRUE(QDir().mkpath(dir_.filePath(u"data/Wrenfal"_s)));
    QFile profile(dir_.filePath(u"data/Wrenfal/profile.json"_s));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write(R"({"name":"Ada"})");
    profile.close();

    WrenfalApp app(platform(), launch);
    WrenfalStore& store = app.store();
    // A launch is available here too, so it is the stored address that keeps the companion from
    // being started.
    EXPECT_EQ(app.companion(), nullptr) << "a stored address: nothing started";
    store.markSplashAnimationFinished();
    app.start();
    ASSERT_TRUE(spinUntil([&] { return store.talkButtonMode() == WrenfalTalkButtonMode::reconnect; }));

    // The user takes the address out of the file; the next press finds the companion the app starts.
    QSettings(ini, QSettings::IniFormat).remove(u"wrenfal.serverURL"_s);
    // This press has to read the file again, find no address, start the companion and wait for its
    // address before it can connect.
    store.handlePrimaryTalkButton();
    ASSERT_TRUE(spinUntil([&] { return store.talkButtonMode() == WrenfalTalkButtonMode::newStory; },
                          std::chrono::seconds(30)));
    ASSERT_NE(app.companion(), nullptr);
    EXPECT_GT(app.companion()->processId(), 0);
    EXPECT_TRUE(store.serviceAddress().startsWith(u"http://127.0.0.1:"_s));
    EXPECT_NE(store.serviceAddress(), dead.baseURL());
    EXPECT_EQ(store.noticeKey(), std::nullopt);
}

} // namespace
} // namespace wrenfal::testing
