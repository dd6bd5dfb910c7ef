/*
 * Places a sprout widget and paints a title beneath it, both sized from a window view whose size
 * may differ from this widget's own. Rectangles and font are computed afresh from that view on
 * each use, so relayout is all that has to run when it changes: it moves the child and repaints
 * the title.
 */
#include "ui/sprout_screen.h"

#include "paper/paper_theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace wrenfal {

WelcomeSproutSizes welcomeSproutSizes(QSizeF window) {
    const qreal w = window.width();
    const qreal h = window.height();
    // A height of 500 gives 115 and 40. At 400 by 800 the sprout takes the smallest of 272, 256
    // and 215, and the title is 59.2.
    if (h <= 520) {
        return {0.23 * h, 0.08 * h};
    }
    return {std::min({0.68 * w, 0.32 * h, qreal(215)}), PaperTheme::clamp(0.074 * h, 48, 68)};
}

WelcomeSproutScreen::WelcomeSproutScreen(QWidget* sprout, bool showTitle, const QWidget& window,
                                         QWidget* parent)
    : QWidget(parent)
    , sprout_(sprout)
    , showTitle_(showTitle)
    , window_(window) {
    // Child geometry is relative to the parent, so the sprout is adopted before relayout places
    // it; from here on this widget deletes it.
    sprout_->setParent(this);
    if (showTitle_) {
        setAccessibleName(u"Wrenfal"_s);
    }
    relayout();
}

WelcomeSproutSizes WelcomeSproutScreen::sizes() const {
    return welcomeSproutSizes(QSizeF(window_.size()));
}

QRectF WelcomeSproutScreen::sproutRect() const {
    const qreal s = sizes().sprout;
    const qreal top = std::max(window_.height() / 2.0 - s / 2, 0.0);
    return {(width() - s) / 2, top, s, s};
}

QFont WelcomeSproutScreen::titleFont() const {
    const qreal t = sizes().title;
    QFont font = PaperTheme::serif(t);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.05 * t);
    return font;
}

QRectF WelcomeSproutScreen::titleRect() const {
    if (!showTitle_) {
        return {};
    }
    const QRectF sprout = sproutRect();
    return {0, sprout.bottom(), qreal(width()), QFontMetricsF(titleFont()).height()};
}

void WelcomeSproutScreen::setTitleOpacity(double opacity) {
    if (opacity == titleOpacity_) {
        return;
    }
    titleOpacity_ = opacity;
    update();
}

void WelcomeSproutScreen::relayout() {
    // Rounds outward to whole pixels, so a top of 192.5 with a side of 115 becomes 192 to 308 and
    // no edge is cut.
    sprout_->setGeometry(sproutRect().toAlignedRect());
    update();
}

void WelcomeSproutScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void WelcomeSproutScreen::paintEvent(QPaintEvent*) {
    if (!showTitle_ || titleOpacity_ <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(titleOpacity_);
    painter.setFont(titleFont());
    painter.setPen(PaperTheme::ink);
    painter.drawText(titleRect(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, u"Wrenfal"_s);
}

} // namespace wrenfal
