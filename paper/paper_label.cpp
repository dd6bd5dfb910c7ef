#include "paper/paper_label.h"

#include "paper/paper_theme.h"

#include <QLabel>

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

} // namespace wrenfal
