#pragma once

// Text wrapped to a width and measured, for the pages that draw their own text. Lines sit at the pitch
// of the font's primary face (a line set in the Chinese fallback face would be taller), plus an extra
// gap between lines.

#include <QFont>
#include <QPointF>
#include <QString>
#include <QTextLayout>
#include <QtGlobal>

#include <memory>

class QPainter;

namespace wrenfal {

class WrappedText {
public:
    WrappedText(const QString& text, const QFont& font, qreal width, Qt::Alignment alignment = Qt::AlignLeft,
                qreal lineGap = 0);

    // From the first line's top to the last line's bottom.
    qreal height() const { return height_; }

    // Draws with the painter's pen, the block's top-left corner at `topLeft`.
    void draw(QPainter& painter, QPointF topLeft) const;

private:
    std::unique_ptr<QTextLayout> layout_;
    qreal height_ = 0;
};

} // namespace wrenfal
