#include "tree/view/label_measure.h"

#include "paper/paper_theme.h"

#include <QFontMetricsF>
#include <cmath>

namespace wrenfal {

WrappedText labelText(const QString& title, qreal fontSize, qreal wrapWidth, bool underlined) {
    QFont font = PaperTheme::ctFont(fontSize);
    font.setUnderline(underlined);
    const qreal gap = (labelLineHeight - 1) * QFontMetricsF(font).lineSpacing();
    return WrappedText(title, font, wrapWidth, Qt::AlignHCenter, gap);
}

LabelSize measureLabelText(const std::string& title, double fontSize, double wrapWidth) {
    const QString text = QString::fromStdString(title);
    const WrappedText wrapped = labelText(text, fontSize, wrapWidth);
    // The text family reports heights only; a line that fits is one line, and its width is its advance.
    const qreal advance = QFontMetricsF(PaperTheme::ctFont(fontSize)).horizontalAdvance(text);
    return {std::ceil(std::min<qreal>(advance, wrapWidth)), std::ceil(wrapped.height())};
}

} // namespace wrenfal
