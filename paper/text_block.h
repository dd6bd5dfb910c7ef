#pragma once

// Wrapped text set with QTextLayout: measured for a width, painted line by line with each line aligned
// on its own (centred lines for notices and the branch name).

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace wrenfal {

// The size `text` takes when wrapped at `width`: the widest line and the sum of line heights.
QSizeF wrappedTextSize(const QString& text, const QFont& font, qreal width);

// Paints `text` wrapped at `rect`'s width from its top, each line centred horizontally.
void paintCentredText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                      const QColor& color);

} // namespace wrenfal
