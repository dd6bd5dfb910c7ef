/*
 * Builds text widgets in the paper look: a palette and a QLabel factory for plain labels, and a
 * self-painted label that wraps. PaperTextLabel keeps no layout; its size hint, its height for a
 * width and its painting each build a WrappedText anew. The last two must use the same wrapping
 * width, or the painted text would not fit the height that was asked for.
 */
#include "paper/paper_label.h"

#include "paper/paper_theme.h"
#include "paper/wrapped_text.h"

#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace wrenfal {

QPalette paperTextPalette(QPalette palette, QColor text) {
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Base, Qt::transparent);
        palette.setColor(group, QPalette::Window, PaperTheme::paper);
        palette.setColor(group, QPalette::Button, PaperTheme::paper);
    }
    return palette;
}

QLabel* makePaperLabel(qreal fontSize, QColor colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(PaperTheme::serif(fontSize));
    label->setPalette(paperTextPalette(label->palette(), colour));
    return label;
}

PaperTextLabel::PaperTextLabel(qreal fontSize, QColor colour, Qt::Alignment alignment, int horizontalPadding,
                               QWidget* parent)
    : QWidget(parent)
    , colour_(colour)
    , alignment_(alignment)
    , padding_(horizontalPadding) {
    setFont(PaperTheme::serif(fontSize));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PaperTextLabel::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    // The text is painted and not held in a child label, so assistive technology gets it from the
    // accessible name.
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize PaperTextLabel::sizeHint() const {
    // A limit this large leaves no practical need to wrap, so the hint is the size of the
    // unwrapped text.
    const WrappedText block(text_, font(), std::numeric_limits<int>::max() / 2, alignment_);
    return {static_cast<int>(std::ceil(block.naturalWidth())) + 2 * padding_,
            static_cast<int>(std::ceil(block.height()))};
}

int PaperTextLabel::heightForWidth(int width) const {
    // With a width of 200 and a padding of 10, the text wraps at 180. The lower bound of 1 keeps
    // the wrapping width positive when the padding takes up the whole widget.
    return static_cast<int>(
        std::ceil(WrappedText(text_, font(), std::max(width - 2 * padding_, 1), alignment_).height()));
}

void PaperTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(colour_);
    WrappedText(text_, font(), std::max(width() - 2 * padding_, 1), alignment_)
        .draw(painter, QPointF(padding_, 0));
}

} // namespace wrenfal
