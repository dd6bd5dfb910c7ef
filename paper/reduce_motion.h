#pragma once

// The application-wide reduce-motion switch. Views read it on every frame and listen for changes.

#include <QByteArrayView>
#include <QObject>
#include <optional>

namespace wrenfal {

class ReduceMotion : public QObject {
    Q_OBJECT
public:
    explicit ReduceMotion(bool on = false, QObject* parent = nullptr);

    bool isOn() const { return on_; }
    // Emits `changed` only when the value changes.
    void setOn(bool on);

Q_SIGNALS:
    void changed(bool on);

private:
    bool on_;
};

// The value printed by `gsettings get org.gnome.desktop.interface enable-animations` ("true" or
// "false"), or absent for anything else.
std::optional<bool> parseEnableAnimations(QByteArrayView gsettingsOutput);

// Whether the desktop asks for reduced motion: GNOME's "enable-animations" turned off. False when the
// setting cannot be read.
bool readDesktopReduceMotion();

} // namespace wrenfal
