#include "prefs/preferences.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace wrenfal;

namespace {

// Sets or clears WRENFAL_SERVER_URL for one test and puts back what was there.
class ServerURLVariable {
public:
    explicit ServerURLVariable(std::optional<QByteArray> value)
        : saved_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
        set(value);
    }
    ~ServerURLVariable() { set(saved_); }
    ServerURLVariable(const ServerURLVariable&) = delete;
    ServerURLVariable& operator=(const ServerURLVariable&) = delete;

private:
    static constexpr const char* name = "WRENFAL_SERVER_URL";
    static void set(const std::optional<QByteArray>& value) {
        if (value) {
            qputenv(name, *value);
        } else {
            qunsetenv(name);
        }
    }
    std::optional<QByteArray> saved_;
};

class PreferencesTest : public ::testing::Test {
protected:
    QString path() const { return folder.filePath(u"settings.ini"_s); }
    // A fresh store over the same file, as after a restart.
    std::unique_ptr<QSettings> reopen() const {
        return std::make_unique<QSettings>(path(), QSettings::IniFormat);
    }

    QTemporaryDir folder;
    std::unique_ptr<QSettings> settings = reopen();
    ServerURLVariable noVariable{std::nullopt};
};

} // namespace

TEST_F(PreferencesTest, NothingStoredMeansNoLanguageAndNoVoice) {
    WrenfalPreferences preferences(*settings);
    EXPECT_EQ(preferences.savedLanguage(), std::nullopt);
    EXPECT_FALSE(preferences.languageChosen());
    EXPECT_EQ(preferences.savedVoice(), std::nullopt);
    EXPECT_EQ(preferences.serverURLString(), WrenfalPreferences::defaultServerURL);
}

TEST_F(PreferencesTest, LanguageAndVoiceSurviveARestart) {
    {
        WrenfalPreferences preferences(*settings);
        preferences.saveLanguage(WrenfalLanguage::en);
        preferences.saveVoice(u"cedar, warm"_s);
        EXPECT_EQ(preferences.savedLanguage(), WrenfalLanguage::en);
    }
    // Written through: a second store over the file sees it while the first is still open.
    std::unique_ptr<QSettings> again = reopen();
    WrenfalPreferences preferences(*again);
    EXPECT_EQ(preferences.savedLanguage(), WrenfalLanguage::en);
    EXPECT_TRUE(preferences.languageChosen());
    EXPECT_EQ(preferences.savedVoice(), u"cedar, warm"_s);
    EXPECT_EQ(again->value(u"wrenfal.language"_s).toString(), u"en"_s);
    EXPECT_EQ(again->value(u"wrenfal.voice"_s).toString(), u"cedar, warm"_s);

    preferences.saveLanguage(WrenfalLanguage::zhCN);
    EXPECT_EQ(reopen()->value(u"wrenfal.language"_s).toString(), u"zh-CN"_s);
}

TEST_F(PreferencesTest, MicrophoneSurvivesARestartAndAnEmptyChoiceMeansTheDefault) {
    {
        WrenfalPreferences preferences(*settings);
        EXPECT_EQ(preferences.savedMicrophone(), std::nullopt);
        preferences.saveMicrophone(u"alsa_input.usb-Desk_Mic-00.mono-fallback"_s);
    }
    std::unique_ptr<QSettings> again = reopen();
    WrenfalPreferences preferences(*again);
    EXPECT_EQ(preferences.savedMicrophone(), u"alsa_input.usb-Desk_Mic-00.mono-fallback"_s);
    EXPECT_EQ(again->value(u"wrenfal.microphone"_s).toString(),
              u"alsa_input.usb-Desk_Mic-00.mono-fallback"_s);

    preferences.saveMicrophone(QString());
    EXPECT_EQ(preferences.savedMicrophone(), std::nullopt);
    EXPECT_FALSE(reopen()->contains(u"wrenfal.microphone"_s)) << "the default is no key at all";
    // An empty value written from outside is the default too.
    again->setValue(u"wrenfal.microphone"_s, QString());
    EXPECT_EQ(preferences.savedMicrophone(), std::nullopt);
}

TEST_F(PreferencesTest, ThatTheDeviceHasHadALibrarySurvivesARestart) {
    {
        WrenfalPreferences preferences(*settings);
        EXPECT_FALSE(preferences.libraryMade());
        preferences.markLibraryMade();
        EXPECT_TRUE(preferences.libraryMade());
    }
    EXPECT_TRUE(WrenfalPreferences(*reopen()).libraryMade());
    settings->setValue(u"wrenfal.libraryMade"_s, u"yes"_s);
    EXPECT_FALSE(WrenfalPreferences(*settings).libraryMade()) << "only what is written counts";
}

TEST_F(PreferencesTest, StoredLanguageTextIsReadExactly) {
    struct Case {
        QString stored;
        std::optional<WrenfalLanguage> language;
    };
    const Case cases[] = {
        {u"zh-CN"_s, WrenfalLanguage::zhCN},
        {u"en"_s, WrenfalLanguage::en},
        {u"fr"_s, std::nullopt},
        {u"EN"_s, std::nullopt},
        {u"zh"_s, std::nullopt},
        {QString(), std::nullopt},
    };
    WrenfalPreferences preferences(*settings);
    for (const Case& c : cases) {
        settings->setValue(u"wrenfal.language"_s, c.stored);
        EXPECT_EQ(preferences.savedLanguage(), c.language) << c.stored.toStdString();
        EXPECT_EQ(preferences.languageChosen(), c.language.has_value()) << c.stored.toStdString();
    }
}

TEST_F(PreferencesTest, ServerURLComesFromTheVariableThenTheStoreThenTheDefault) {
    struct Case {
        const char* name;
        std::optional<QByteArray> variable;
        std::optional<QString> stored;
        QString expected;
    };
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, WrenfalPreferences::defaultServerURL},
        {"stored value unchanged", std::nullopt, u" HTTP://Example.org:80/x "_s,
         u" HTTP://Example.org:80/x "_s},
        {"variable wins", "http://127.0.0.1:4317", u"https://stored.example"_s, u"http://127.0.0.1:4317"_s},
        {"variable trimmed only", " \t not a url\n", u"https://stored.example"_s, u"not a url"_s},
        {"blank variable ignored", "   ", u"https://stored.example"_s, u"https://stored.example"_s},
        {"line breaks only ignored", "\n\r\n", std::nullopt, WrenfalPreferences::defaultServerURL},
        {"empty variable ignored", "", std::nullopt, WrenfalPreferences::defaultServerURL},
    };
    for (const Case& c : cases) {
        settings->clear();
        if (c.stored) {
            settings->setValue(u"wrenfal.serverURL"_s, *c.stored);
        }
        ServerURLVariable variable(c.variable);
        WrenfalPreferences preferences(*settings);
        EXPECT_EQ(preferences.serverURLString(), c.expected) << c.name;
    }
}

TEST_F(PreferencesTest, VariableIsReadOnEveryCall) {
    WrenfalPreferences preferences(*settings);
    EXPECT_EQ(preferences.serverURLString(), WrenfalPreferences::defaultServerURL);
    {
        ServerURLVariable variable(QByteArray("http://127.0.0.1:9"));
        EXPECT_EQ(preferences.serverURLString(), u"http://127.0.0.1:9"_s);
    }
    EXPECT_EQ(preferences.serverURLString(), WrenfalPreferences::defaultServerURL);
    // Never written to the store.
    EXPECT_FALSE(reopen()->contains(u"wrenfal.serverURL"_s));
}

TEST_F(PreferencesTest, DefaultServerURLIsTheLoopbackCompanionWithoutPath) {
    EXPECT_EQ(WrenfalPreferences::normalizeServerURL(WrenfalPreferences::defaultServerURL),
              WrenfalPreferences::defaultServerURL);
    EXPECT_TRUE(WrenfalPreferences::defaultServerURL.startsWith(u"http://127.0.0.1:"_s));
}

TEST_F(PreferencesTest, LocalCompanionStandsInForTheDefaultOnly) {
    struct Case {
        const char* name;
        std::optional<QByteArray> variable;
        std::optional<QString> stored;
        QString expected;
        bool local;
    };
    const Case cases[] = {
        {"nothing chosen", std::nullopt, std::nullopt, u"http://127.0.0.1:40001"_s, true},
        {"blank variable", "  ", std::nullopt, u"http://127.0.0.1:40001"_s, true},
        {"stored value wins", std::nullopt, u"https://stored.example"_s, u"https://stored.example"_s, false},
        {"stored empty text wins", std::nullopt, u""_s, u""_s, false},
        {"variable wins", "http://127.0.0.1:9", std::nullopt, u"http://127.0.0.1:9"_s, false},
    };
    for (const Case& c : cases) {
        settings->clear();
        if (c.stored) {
            settings->setValue(u"wrenfal.serverURL"_s, *c.stored);
        }
        ServerURLVariable variable(c.variable);
        WrenfalPreferences preferences(*settings);
        EXPECT_EQ(preferences.choosesLocalCompanion(), c.local) << c.name;
        preferences.useLocalCompanionAt(u"http://127.0.0.1:40001"_s);
        EXPECT_EQ(preferences.serverURLString(), c.expected) << c.name;
        preferences.useLocalCompanionAt(std::nullopt);
        if (c.local) {
            EXPECT_EQ(preferences.serverURLString(), WrenfalPreferences::defaultServerURL) << c.name;
        }
    }
}

TEST_F(PreferencesTest, ReloadTakesInWhatWasWrittenFromOutside) {
    WrenfalPreferences preferences(*settings);
    EXPECT_TRUE(preferences.choosesLocalCompanion());
    // Another program (or an editor) writes the file while the app runs.
    {
        QSettings outside(path(), QSettings::IniFormat);
        outside.setValue(u"wrenfal.serverURL"_s, u"http://127.0.0.1:9"_s);
    }
    preferences.reload();
    EXPECT_EQ(preferences.serverURLString(), u"http://127.0.0.1:9"_s);
    EXPECT_FALSE(preferences.choosesLocalCompanion());
}

TEST_F(PreferencesTest, ReadsAndWritesFromManyThreads) {
    WrenfalPreferences preferences(*settings);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&preferences, t] {
            for (int i = 0; i < 20; ++i) {
                preferences.saveVoice(u"voice-%1-%2"_s.arg(t).arg(i));
                preferences.saveLanguage(i % 2 ? WrenfalLanguage::en : WrenfalLanguage::zhCN);
                EXPECT_TRUE(preferences.savedVoice().value_or(QString()).startsWith(u"voice-"_s));
                EXPECT_TRUE(preferences.languageChosen());
                EXPECT_FALSE(preferences.serverURLString().isEmpty());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(preferences.savedVoice().has_value());
}

TEST(NormalizeServerURL, KeepsSchemeHostAndNonDefaultPortOnly) {
    struct Case {
        QString input;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {u"HTTPS://Voice.Example.ORG:443/api/v1?x=1#top"_s, u"https://voice.example.org"_s},
        {u"http://example.org:80"_s, u"http://example.org"_s},
        {u"http://example.org:443"_s, u"http://example.org:443"_s},
        {u"https://example.org:8443/"_s, u"https://example.org:8443"_s},
        {u"https://example.org:80"_s, u"https://example.org:80"_s},
        {u"http://127.0.0.1:4317"_s, u"http://127.0.0.1:4317"_s},
        {u"http://[::1]:4317/status"_s, u"http://[::1]:4317"_s},
        {u"https://user:secret@example.org/path"_s, u"https://example.org"_s},
        {u"  \n https://example.org/ \t\n"_s, u"https://example.org"_s},
        {u"https://example.org"_s, u"https://example.org"_s},
        {u"ws://example.org"_s, std::nullopt},
        {u"wss://example.org"_s, std::nullopt},
        {u"ftp://example.org"_s, std::nullopt},
        {u"example.org"_s, std::nullopt},
        {u"example.org:8080"_s, std::nullopt},
        {u"//example.org"_s, std::nullopt},
        {u"http://"_s, std::nullopt},
        {u"http:///path"_s, std::nullopt},
        {u"http:example.org"_s, std::nullopt},
        {u"https://exa mple.org"_s, std::nullopt},
        {u"https://example.org:99999"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"   \n"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WrenfalPreferences::normalizeServerURL(c.input), c.expected) << c.input.toStdString();
    }
}
