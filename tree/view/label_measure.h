#pragma once

// The thought tree's label text, set once for both measuring and drawing so the boxes the layout makes
// are the boxes the view fills.

#include "paper/wrapped_text.h"
#include "tree/tree_layout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

namespace wrenfal {

// Lines per label pitch: the primary face's line spacing times this.
inline constexpr qreal labelLineHeight = 1.45;

// The title in the serif font at `fontSize`, wrapped within `wrapWidth`, lines centred. Underlining
// leaves every measure as it is.
WrappedText labelText(const QString& title, qreal fontSize, qreal wrapWidth, bool underlined = false);

// The size `labelText` takes, each dimension rounded up; a single line is as wide as its text, a wrapped
// title takes the whole wrap width. Shaped as `LabelTextMeasure`; needs a QGuiApplication. It keeps the
// font of each size it met, so that measuring hundreds of labels looks each font up once.
class LabelTextMeasurer {
public:
    LabelSize operator()(const std::string& title, double fontSize, double wrapWidth);

private:
    struct Face {
        double size = 0;
        QFont font;
        QFontMetricsF metrics;
    };
    std::vector<Face> faces_;
};

// The box a set label takes, as `LabelTextMeasurer` measures it.
LabelSize labelSize(const WrappedText& text, double wrapWidth);

// One label measured by a fresh `LabelTextMeasurer`.
LabelSize measureLabelText(const std::string& title, double fontSize, double wrapWidth);

} // namespace wrenfal
