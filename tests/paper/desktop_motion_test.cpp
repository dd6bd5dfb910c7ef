// The reduce-motion switch follows the desktop through a private session bus on which a fake settings
// portal (in this process) answers and announces changes. Skipped where no dbus-daemon can start.

#include "manual_frame_clock.h"
#include "paper/desktop_motion.h"
#include "paper/sprout_view.h"
#include "skip_result.h"
#include "spin_until.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace {

using testing::spinUntil;

// The test runs both ends of the conversation: PrivateBus starts a daemon and gives its address,
// and two named connections join it, one for FakePortal and one for DesktopMotionFollower. A value
// changed in the portal crosses the bus as a signal, the follower sets the ReduceMotion switch,
// and a SproutInkView obeys that switch at its next frame. Delivery needs the event loop, so each
// check first waits with spinUntil or makes a bus round trip and processes events. Frames advance
// only through the manual clock.
const QString appearance = u"org.freedesktop.appearance"_s;
const QString gnome = u"org.gnome.desktop.interface"_s;

// The settings portal, faked: answers Read from a map (wrapped twice, as older portals do) and emits
// SettingChanged when a test changes a value.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QMap<QPair<QString, QString>, QVariant> values;
    // Counts failed lookups too, so a test can wait until the follower has asked for everything.
    int reads = 0;

    // The value is stored before the signal goes out, so a Read made in response sees the new one.
    // The signal wraps it once, unlike Read.
    void change(const QString& group, const QString& key, const QVariant& value) {
        values[{group, key}] = value;
        Q_EMIT SettingChanged(group, key, QDBusVariant(value));
    }

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key) {
        ++reads;
        const auto found = values.find({group, key});
        if (found == values.end()) {
            // Once an error reply is sent, Qt ignores the slot's return value; the empty one only
            // satisfies the signature.
            sendErrorReply(u"org.freedesktop.portal.Error.NotFound"_s, u"Requested setting not found"_s);
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
    }

Q_SIGNALS:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

class PrivateBus {
public:
    PrivateBus() {
        // Without forking, the daemon stays this object's direct child, so terminate() reaches it.
        // The address is printed to standard output, where readLine picks it up.
        daemon_.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        // If the daemon fails to start or stays silent for five seconds, the address remains
        // empty, which the test takes as a reason to skip.
        if (daemon_.waitForReadyRead(5000))
            address_ = QString::fromUtf8(daemon_.readLine().trimmed());
    }
    ~PrivateBus() {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

TEST(DesktopMotionFollowerTest, FollowsAChangeWhileASproutAnimates_WithFakePortal) {
    if (QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    const PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "the private dbus-daemon did not start";

    QDBusConnection portalSide = QDBusConnection::connectToBus(bus.address(), u"portal"_s);
    FakePortal portal;
    portal.values[{gnome, u"enable-animations"_s}] = true;
    // The object is registered before the service name, so whoever finds the name finds the portal
    // behind it.
    ASSERT_TRUE(
        portalSide.registerObject(u"/org/freedesktop/portal/desktop"_s, &portal,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(portalSide.registerService(u"org.freedesktop.portal.Desktop"_s));

    QDBusConnection appSide = QDBusConnection::connectToBus(bus.address(), u"app"_s);
    ReduceMotion reduceMotion(true); // as read at start; the portal's answer replaces it
    DesktopMotionFollower follower(reduceMotion, appSide);
    // The switch began on, so seeing it off proves that the portal's enable-animations value of
    // true arrived.
    ASSERT_TRUE(spinUntil([&] { return portal.reads == 2 && !reduceMotion.isOn(); }));

    ManualFrameClock clock;
    int completions = 0;
    SproutInkCache cache;
    SproutInkView view(SproutInkScene::logo(), cache.shared(), clock, reduceMotion, [&] { ++completions; });
    view.resize(215, 215);
    view.show();
    clock.advance(500);
    ASSERT_FALSE(view.isFinished()) << "the logo draws for longer than half a second";

    // The desktop turns animations off mid-stroke: the next frame shows the whole sprout.
    portal.change(gnome, u"enable-animations"_s, false);
    ASSERT_TRUE(spinUntil([&] { return reduceMotion.isOn(); }));
    // One 16 ms frame after 500 ms is too little to finish the drawing by itself, so finishing
    // here comes from the switch.
    clock.advance(16);
    EXPECT_TRUE(view.isFinished());
    EXPECT_EQ(completions, 1);

    // The portal's own key, once known, wins over GNOME's.
    struct Step {
        QString group;
        QString key;
        QVariant value;
        bool reduced;
    };
    // The first step turns the switch off although GNOME's key still says no animations. From then
    // on GNOME's key changes nothing in either direction, nor does another key of the same group.
    // The last step shows that a mistyped value did not stop the follower from listening.
    const Step steps[] = {
        {appearance, u"reduced-motion"_s, QVariant::fromValue(0u), false},
        {gnome, u"enable-animations"_s, false, false},
        {appearance, u"reduced-motion"_s, QVariant::fromValue(1u), true},
        {gnome, u"enable-animations"_s, true, true},
        {appearance, u"color-scheme"_s, QVariant::fromValue(0u), true},
        {appearance, u"reduced-motion"_s, u"0"_s, true}, // mistyped: ignored
        {appearance, u"reduced-motion"_s, QVariant::fromValue(0u), false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE((step.group + u' ' + step.key + u' ' + step.value.toString()).toStdString());
        portal.change(step.group, step.key, step.value);
        // A round trip on the bus makes sure the signal has arrived before looking.
        QDBusMessage ping = QDBusMessage::createMethodCall(u"org.freedesktop.portal.Desktop"_s,
                                                           u"/org/freedesktop/portal/desktop"_s,
                                                           u"org.freedesktop.DBus.Peer"_s, u"Ping"_s);
        // The blocking call returns after the portal's connection has answered, and the signal was
        // sent before that. processEvents then runs the follower's queued handler.
        appSide.call(ping);
        QCoreApplication::processEvents();
        EXPECT_EQ(reduceMotion.isOn(), step.reduced);
    }
    QDBusConnection::disconnectFromBus(u"app"_s);
    QDBusConnection::disconnectFromBus(u"portal"_s);
}

} // namespace
} // namespace wrenfal

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return wrenfal::testing::ctestResult(RUN_ALL_TESTS());
}

#include "desktop_motion_test.moc"
