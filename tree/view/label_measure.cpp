#include "tree/view/label_measure.h"

#include "paper/paper_theme.h"

#include <QFontMetricsF>
#include <cmath>

namespace wrenfal {

namespace {

WrappedText setLabel(const QString& title, const QFont& font, qreal wrapWidth) {
    const qreal gap = (labelLineHeight - 1) * QFontMetricsF(font).lineSpacing();
    return WrappedText(title, font, wrapWidth, Qt::AlignHCenter, gap);
}

} // namespace

WrappedText labelText(const QString& title, qreal fontSize, qreal wrapWidth, bool underlined) {
    QFont font = PaperTheme::ctFont(fontSize);
    font.setUnderline(underlined);
    return setLabel(title, font, wrapWidth);
}

LabelSize measureLabelText(const std::string& title, double fontSize, double wrapWidth) {
    const QString text = QString::fromStdString(title);
    const QFont font = PaperTheme::ctFont(fontSize);
    const WrappedText wrapped = setLabel(text, font, wrapWidth);
    // The text family reports heights only: a wrapped title takes the whole wrap width, and only a
    // single line is shaped again for its advance (shaping every title twice took a third of a layout).
    const qreal width = wrapped.lineCount() > 1 ? wrapWidth : QFontMetricsF(font).horizontalAdvance(text);
    return {std::ceil(std::min<qreal>(width, wrapWidth)), std::ceil(wrapped.height())};
}

} // namespace wrenfal
