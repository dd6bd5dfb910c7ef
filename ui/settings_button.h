#pragma once

// The settings button in the window's top-right corner: two slider rails with knobs, no chrome.

#include "paper/painted_button.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace wrenfal {

// Two slider rails with knobs on a 24 x 24 grid stretched over `area` (x and y scale separately), stroked
// in `color`; nothing is filled.
void paintSettingsSlidersIcon(QPainter& painter, const QRectF& area, const QColor& color);

class SettingsButton : public PaintedButton {
public:
    static constexpr int side = 44;
    static constexpr qreal iconSide = 22;

    explicit SettingsButton(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {side, side}; }
    // The icon's rectangle, centred in the button.
    QRectF iconRect() const;

    // Drawn at this opacity (the welcome fade); clicks are not affected.
    void setContentOpacity(double opacity);
    double contentOpacity() const { return contentOpacity_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double contentOpacity_ = 1;
};

} // namespace wrenfal
