/*
 * Covers a reduce-motion switch that signals real changes, and the reading of GNOME's animation
 * setting through the `gsettings` command. The setting says whether animations are enabled, so the
 * answer is inverted: false there means reduced motion. The tests swap PATH to control which
 * command is found, and a missing command, a failed one or unreadable output counts as motion not
 * reduced.
 */
#include "paper/reduce_motion.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace wrenfal {
namespace {

TEST(ReduceMotion, ChangesAreSignalledOnlyWhenTheValueChanges) {
    ReduceMotion reduceMotion;
    EXPECT_FALSE(reduceMotion.isOn());
    std::vector<bool> changes;
    QObject::connect(&reduceMotion, &ReduceMotion::changed, [&](bool on) { changes.push_back(on); });
    reduceMotion.setOn(false);
    reduceMotion.setOn(true);
    reduceMotion.setOn(true);
    reduceMotion.setOn(false);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST(ReduceMotion, ParsesTheGnomeAnimationSetting) {
    struct Case {
        const char* output;
        std::optional<bool> expected;
    };
    // Surrounding whitespace is dropped, but the rest must be exactly true or false; quotes or an
    // error text give no value.
    const Case cases[] = {
        {"true\n", true},          {"false\n", false},
        {"  false  ", false},      {"", std::nullopt},
        {"'false'", std::nullopt}, {"No such schema \"org.gnome.desktop.interface\"\n", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseEnableAnimations(c.output), c.expected) << c.output;
    }
}

// Puts a stand-in `gsettings` first on PATH for the life of the object.
class FakeGsettings {
public:
    explicit FakeGsettings(const QByteArray& script)
        : oldPath_(qgetenv("PATH")) {
        QFile file(QDir(dir_.path()).filePath(QStringLiteral("gsettings")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script + "\n");
        // Closing writes out the buffered script; Linux also refuses to execute a file still open
        // for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(dir_.path()) + ":" + oldPath_);
    }
    // Runs before the members are destroyed, so PATH no longer names the directory when it is
    // removed.
    ~FakeGsettings() { qputenv("PATH", oldPath_); }

private:
    QTemporaryDir dir_;
    QByteArray oldPath_;
};

TEST(ReduceMotion, ReadsTheDesktopSettingThroughGsettings) {
    struct Case {
        const char* script;
        bool expected;
    };
    // The first script prints only for the exact arguments. The exit code counts too: `echo false;
    // exit 3` is not believed.
    const Case cases[] = {
        {R"([ "$*" = "get org.gnome.desktop.interface enable-animations" ] && echo false)", true},
        {"echo true", false},
        {"echo 'No such schema' >&2; exit 1", false},
        {"echo false; exit 3", false},
        {"echo maybe", false},
    };
    for (const Case& c : cases) {
        FakeGsettings fake(c.script);
        EXPECT_EQ(readDesktopReduceMotion(), c.expected) << c.script;
    }
}

TEST(ReduceMotion, IsOffWithoutGsettings) {
    const QByteArray oldPath = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", QFile::encodeName(empty.path()));
    // A failed expectation doesn't end the test, so PATH is put back either way.
    EXPECT_FALSE(readDesktopReduceMotion());
    qputenv("PATH", oldPath);
}

} // namespace
} // namespace wrenfal
