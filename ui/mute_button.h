#pragma once

// The call screen's mute control: a microphone drawn in line, struck through while muted. Checked means
// muted; its accessible name says what pressing it does.

#include "paper/painted_button.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace wrenfal {

// A microphone on a 24 x 24 grid stretched over `area`, stroked in `color`; with `struck`, a slash across it.
void paintMicrophoneIcon(QPainter& painter, const QRectF& area, const QColor& color, bool struck);

class MuteButton : public PaintedButton {
public:
    static constexpr int side = 44;
    static constexpr qreal iconSide = 24;

    explicit MuteButton(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {side, side}; }
    QRectF iconRect() const;
    // The names of the two actions, in the display language.
    void setNames(const QString& mute, const QString& unmute);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The name follows the state however it changes: set by the call screen, or by a click.
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void nameForState();

    QString muteName_;
    QString unmuteName_;
};

} // namespace wrenfal
