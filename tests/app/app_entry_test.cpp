#include "app/main_window.h"
#include "app/wrenfal_app.h"
#include "store_fixture.h"

#include <QStandardPaths>

namespace wrenfal::testing {
namespace {

using namespace Qt::StringLiterals;

// The application's own objects over a temporary home: XDG_DATA_HOME and
// XDG_CONFIG_HOME point into it for the test's length.
class AppEntryTest : public ::testing::Test {
protected:
    AppEntryTest() {
        qputenv("XDG_DATA_HOME", dir_.filePath(u"data"_s).toUtf8());
        qputenv("XDG_CONFIG_HOME", dir_.filePath(u"config"_s).toUtf8());
    }
    ~AppEntryTest() override {
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    StorePlatform platform() {
        return StorePlatform{calls_.factory(), microphone_.permission(), sleeper_.sleeper(), {}};
    }

    QTemporaryDir dir_;
    TestService service_;
    ScriptedCalls calls_;
    ScriptedMicrophone microphone_;
    ScriptedSleeper sleeper_;
};

TEST_F(AppEntryTest, FirstLaunchReadsTheUserSettingsAndMakesNoLibraryFolder) {
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, u"org.wrenfal.Wrenfal"_s);
        settings.setValue(u"wrenfal.language"_s, u"en"_s);
        settings.setValue(u"wrenfal.serverURL"_s, service_.baseURL());
    }
    ASSERT_TRUE(QFile::exists(dir_.filePath(u"config/org.wrenfal.Wrenfal.ini"_s)));

    WrenfalApp app(platform());
    EXPECT_EQ(app.store().language(), WrenfalLanguage::en);
    app.store().markSplashAnimationFinished();
    app.store().start();
    ASSERT_TRUE(spinUntil([&] { return app.store().screen() == WrenfalScreen::askName(); }));
    EXPECT_EQ(service_.statusRequests, 1);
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
    window.hide();
    window.show();
    app.store().markSplashAnimationFinished();
    ASSERT_TRUE(spinUntil([&] { return app.store().tree().has_value(); }));
    settle();
    EXPECT_EQ(service_.statusRequests, 1);
}

} // namespace
} // namespace wrenfal::testing
