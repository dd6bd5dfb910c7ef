/*
 * Keeps an on/off flag that announces its changes, and asks the GNOME desktop, through the
 * gsettings program, whether animations are turned off. The desktop query touches no ReduceMotion
 * object, so its result has to be handed over through the constructor or setOn. A query that fails
 * at some step reports false, which leaves motion on.
 */
#include "paper/reduce_motion.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace wrenfal {

ReduceMotion::ReduceMotion(bool on, QObject* parent)
    : QObject(parent)
    , on_(on) {}

void ReduceMotion::setOn(bool on) {
    if (on == on_) {
        return;
    }
    on_ = on;
    Q_EMIT changed(on_);
}

std::optional<bool> parseEnableAnimations(QByteArrayView gsettingsOutput) {
    // The program ends its output with a newline, so "false\n" matches only after trimming.
    const QByteArrayView value = gsettingsOutput.trimmed();
    if (value == "true") {
        return true;
    }
    if (value == "false") {
        return false;
    }
    return std::nullopt;
}

bool readDesktopReduceMotion() {
    const QString gsettings = QStandardPaths::findExecutable(u"gsettings"_s);
    if (gsettings.isEmpty()) {
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(gsettings, {u"get"_s, u"org.gnome.desktop.interface"_s, u"enable-animations"_s});
    // Start-up waits for this once; a desktop that does not answer in a second counts as "not set".
    if (!process.waitForFinished(1000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return false;
    }
    const std::optional<bool> animations = parseEnableAnimations(process.readAllStandardOutput());
    // The sense flips here: "false" for animations means true for reduced motion.
    return animations.has_value() && !*animations;
}

} // namespace wrenfal
