#pragma once

// A plain text button (no chrome): serif text in one colour, wrapped with centred lines, underlined
// always or only under the pointer. Used for links and the branch name.

#include "paper/painted_button.h"

#include <QColor>
#include <QFont>
#include <QMargins>

namespace wrenfal {

class TextButton : public PaintedButton {
public:
    enum class Underline { always, whileHovered };

    struct Style {
        QFont font;
        QColor color;
        Underline underline = Underline::always;
        QMargins padding;
        int minimumHeight = 0;
    };

    explicit TextButton(Style style, QWidget* parent = nullptr);

    bool isUnderlined() const;
    // The font the text is drawn in now (underlined or not).
    QFont drawnFont() const;

    // The size for at most `availableWidth`: the text's natural width (wrapped when it does not fit) plus
    // the padding, and at least the minimum height.
    QSize sizeFor(int availableWidth) const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
};

} // namespace wrenfal
