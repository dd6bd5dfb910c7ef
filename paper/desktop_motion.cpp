/*
 * Keeps a ReduceMotion object in step with two desktop settings read over D-Bus. The constructor
 * subscribes to changes and then sends two asynchronous reads. Replies and later signals both end
 * in take, which remembers the last value of each key and decides which of them sets the target.
 */
#include "paper/desktop_motion.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString settingsInterface = u"org.freedesktop.portal.Settings"_s;
const QString appearanceGroup = u"org.freedesktop.appearance"_s;
const QString reducedMotionKey = u"reduced-motion"_s;
const QString gnomeGroup = u"org.gnome.desktop.interface"_s;
const QString animationsKey = u"enable-animations"_s;

// Older portals wrap Read's answer in one variant more than SettingChanged does.
QVariant unwrapped(QVariant value) {
    // Stops at the first value that is not a variant, so the same helper serves replies and
    // signals of either depth.
    for (int depth = 0; depth < 2 && value.canConvert<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

DesktopMotionFollower::DesktopMotionFollower(ReduceMotion& target, QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , target_(target)
    , bus_(std::move(bus)) {
    // Connected before the reads are sent, so that a change made while they are under way is not
    // missed.
    bus_.connect(portalService, portalPath, settingsInterface, u"SettingChanged"_s, this,
                 SLOT(onSettingChanged(QDBusMessage)));
    read(appearanceGroup, reducedMotionKey);
    read(gnomeGroup, animationsKey);
}

void DesktopMotionFollower::read(const QString& group, const QString& key) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, u"Read"_s);
    call << group << key;
    // The follower is the watcher's parent and the lambda's context, so a reply still pending when
    // the follower goes does not call into it.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, group, key] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        // No portal, or no such key: the value stays as it was.
        if (!reply.isError())
            take(group, key, reply.value().variant());
    });
}

void DesktopMotionFollower::onSettingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    // The signal carries group, key and value; a message with another number of arguments is
    // dropped.
    if (arguments.size() == 3)
        take(arguments[0].toString(), arguments[1].toString(), arguments[2]);
}

void DesktopMotionFollower::take(const QString& group, const QString& key, const QVariant& value) {
    const QVariant plain = unwrapped(value);
    // The type is checked first because toUInt and toBool also convert other types; a value of the
    // wrong type changes nothing.
    if (group == appearanceGroup && key == reducedMotionKey && plain.typeId() == QMetaType::UInt)
        portalReduced_ = plain.toUInt() == 1; // 0 no preference, 1 reduced
    else if (group == gnomeGroup && key == animationsKey && plain.typeId() == QMetaType::Bool)
        gnomeAnimations_ = plain.toBool();
    else
        return;
    // Decides from both remembered values, not from the one just received: once the portal has
    // reported 0, an enable-animations of false still leaves the target off. GNOME's flag has the
    // opposite sense, hence the negation.
    if (portalReduced_)
        target_.setOn(*portalReduced_);
    else if (gnomeAnimations_)
        target_.setOn(!*gnomeAnimations_);
}

} // namespace wrenfal
