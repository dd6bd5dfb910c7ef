#pragma once

// Follows the desktop's reduce-motion setting while the application runs, through the settings portal
// on the session bus. The portal's own key wins; GNOME's "enable-animations", which the GNOME portal
// passes on, stands in where the portal has no key of its own.

#include "paper/reduce_motion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <optional>

namespace wrenfal {

class DesktopMotionFollower : public QObject {
    Q_OBJECT
public:
    // Asks the portal for the current values and listens for changes; `target` keeps its value while
    // the portal says nothing.
    DesktopMotionFollower(ReduceMotion& target, QDBusConnection bus, QObject* parent = nullptr);

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage& message);

private:
    void read(const QString& group, const QString& key);
    void take(const QString& group, const QString& key, const QVariant& value);

    ReduceMotion& target_;
    QDBusConnection bus_;
    std::optional<bool> portalReduced_;
    std::optional<bool> gnomeAnimations_;
};

} // namespace wrenfal
