#pragma once

// The one way text is set: wrapped to a width, measured, and drawn. Lines sit at the pitch of the font's
// primary face (a line set in the Chinese fallback face would be taller) times `lineHeight`, plus an extra
// gap between lines. Each line is aligned on its own (centred lines for notices and the branch name).
// Absolute letter spacing also follows a line's last letter; that trailing space is neither measured nor
// counted when a line is centred.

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
                qreal lineGap = 0, qreal lineHeight = 1);

    // From the first line's top to the last line's bottom.
    qreal height() const { return height_; }
    // The widest line's visible width (at most the width it was set at, unless one word is wider).
    qreal naturalWidth() const { return naturalWidth_; }
    int lineCount() const { return layout_->lineCount(); }

    // Draws with the painter's pen, the block's top-left corner at `topLeft`.
    void draw(QPainter& painter, QPointF topLeft) const;

private:
    std::unique_ptr<QTextLayout> layout_;
    qreal height_ = 0;
    qreal naturalWidth_ = 0;
};

} // namespace wrenfal
