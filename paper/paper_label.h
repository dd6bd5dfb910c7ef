#pragma once

// Labels in the paper look: text in one colour on paper. `makePaperLabel` gives a plain QLabel for the
// onboarding pages and the settings sheet (fields and rows that Qt lays out); `PaperTextLabel` is a block
// set through `WrappedText` that wraps inside its horizontal padding (notices, the origin line).

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QWidget>

class QLabel;

namespace wrenfal {

// `palette` with `text` for all text roles and paper behind, in every colour group (so a disabled
// widget keeps its colours).
QPalette paperTextPalette(QPalette palette, QColor text);

// A label in the serif font at `fontSize`, coloured `colour`.
QLabel* makePaperLabel(qreal fontSize, QColor colour, QWidget* parent);

class PaperTextLabel : public QWidget {
public:
    PaperTextLabel(qreal fontSize, QColor colour, Qt::Alignment alignment = Qt::AlignHCenter,
                   int horizontalPadding = 0, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    Qt::Alignment alignment_;
    int padding_;
    QString text_;
};

} // namespace wrenfal
