#pragma once

// The sprout screen of the splash (no title) and of the first welcome (with the product name): the sprout
// centred at half the window's height, the title under it. Sizes follow the window, not the screen area.

#include "paper/window_sized.h"

#include <QRectF>
#include <QSizeF>
#include <QWidget>

namespace wrenfal {

struct WelcomeSproutSizes {
    qreal sprout = 0; // side of the sprout's square
    qreal title = 0;  // font size of the title

    bool operator==(const WelcomeSproutSizes&) const = default;
};

// For a window content size W x H: at most 520 high, 0.23 H and 0.08 H; otherwise min(0.68 W, 0.32 H, 215)
// and 0.074 H kept within [48, 68].
WelcomeSproutSizes welcomeSproutSizes(QSizeF window);

class WelcomeSproutScreen : public QWidget, public WindowSized {
    Q_OBJECT
public:
    // Takes `sprout` (the animated or the still drawing) as its child. `window` is the view whose size is
    // the window's content size; call `relayout` when it changes.
    WelcomeSproutScreen(QWidget* sprout, bool showTitle, const QWidget& window, QWidget* parent = nullptr);

    QWidget& sprout() const { return *sprout_; }
    bool showsTitle() const { return showTitle_; }
    QRectF sproutRect() const;
    // Empty without a title.
    QRectF titleRect() const;
    QFont titleFont() const;

    // The title is drawn at this opacity (the welcome fade).
    void setTitleOpacity(double opacity);
    double titleOpacity() const { return titleOpacity_; }

    void relayout() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WelcomeSproutSizes sizes() const;

    QWidget* sprout_;
    bool showTitle_;
    const QWidget& window_;
    double titleOpacity_ = 1;
};

} // namespace wrenfal
