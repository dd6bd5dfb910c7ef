/*
 * Typesets a label's title in two ways that have to agree: as a `WrappedText` for drawing, and
 * through a bare text layout that yields nothing but a size. Both take their font from
 * `PaperTheme::ctFont` and their extra spacing from `lineGap`, and the measurer and `labelSize`
 * turn lines into a box by the same rules. A change to fonts, wrapping or rounding on one side has
 * to be made on the other too.
 */
#include "tree/view/label_measure.h"

#include "paper/paper_theme.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace wrenfal {

namespace {

// The space added between two lines: with a line spacing of 20 it is 0.45 × 20 = 9, so lines stand
// 29 apart.
qreal lineGap(const QFontMetricsF& metrics) {
    return (labelLineHeight - 1) * metrics.lineSpacing();
}

WrappedText setLabel(const QString& title, const QFont& font, qreal wrapWidth) {
    return WrappedText(title, font, wrapWidth, Qt::AlignHCenter, lineGap(QFontMetricsF(font)));
}

} // namespace

WrappedText labelText(const QString& title, qreal fontSize, qreal wrapWidth, bool underlined) {
    QFont font = PaperTheme::ctFont(fontSize);
    font.setUnderline(underlined);
    return setLabel(title, font, wrapWidth);
}

LabelSize LabelTextMeasurer::operator()(const std::string& title, double fontSize, double wrapWidth) {
    if (title.empty()) {
        return {0, 0};
    }
    // Sizes are compared exactly, so two that differ in the last bit get a face each.
    auto face = std::find_if(faces_.begin(), faces_.end(), [&](const Face& f) { return f.size == fontSize; });
    if (face == faces_.end()) {
        const QFont font = PaperTheme::ctFont(fontSize);
        faces_.push_back({fontSize, font, QFontMetricsF(font)});
        // Growing the vector may move its faces, so the iterator is taken anew.
        face = std::prev(faces_.end());
    }
    QTextLayout layout(QString::fromStdString(title), face->font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // The line breaks `WrappedText` makes, without keeping anything for drawing.
    layout.beginLayout();
    int lines = 0;
    qreal natural = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(std::max<qreal>(wrapWidth, 1));
        natural = line.naturalTextWidth();
        ++lines;
    }
    layout.endLayout();
    const qreal pitch = face->metrics.lineSpacing();
    // Gaps lie between lines: three lines of spacing 20 are 3 × 20 + 2 × 9 = 78 high.
    const qreal height = lines * pitch + (lines - 1) * lineGap(face->metrics);
    // A wrapped title takes the whole wrap width; a single line is as wide as its text (read from the
    // line: shaping it again for its advance took a good part of a layout).
    const qreal width = lines > 1 ? wrapWidth : natural;
    return {std::ceil(std::min<qreal>(width, wrapWidth)), std::ceil(height)};
}

LabelSize labelSize(const WrappedText& text, double wrapWidth) {
    const qreal width = text.lineCount() > 1 ? wrapWidth : text.naturalWidth();
    return {std::ceil(std::min<qreal>(width, wrapWidth)), std::ceil(text.height())};
}

LabelSize measureLabelText(const std::string& title, double fontSize, double wrapWidth) {
    return LabelTextMeasurer()(title, fontSize, wrapWidth);
}

} // namespace wrenfal
