#pragma once

// A chrome-less text button in the serif font: the onboarding hints, the skip button, the settings sheet's
// close and save buttons, the footer's "end previous conversation" link and the branch name. The text is
// set through `WrappedText` inside the padding and wraps when the button is given less than its natural
// width. Disabled it is drawn dimmed; pressed, a little lighter; focused from the keyboard, underlined
// (or ringed, when it is always underlined).

#include "paper/painted_button.h"

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QSize>

namespace wrenfal {

class PaperTextButton : public PaintedButton {
public:
    enum class Underline { never, always, whileHovered };

    PaperTextButton(qreal fontSize, QColor colour, Qt::Alignment alignment, QSize minimumSize,
                    QWidget* parent = nullptr);

    // The opacity the text is drawn at: 1 when enabled, `disabledOpacity` when not.
    qreal drawnOpacity() const;
    void setDisabledOpacity(qreal opacity);

    void setUnderline(Underline underline);
    bool isUnderlined() const;
    // The font the text is drawn in now (underlined or not).
    QFont drawnFont() const;

    // Room around the text, inside the minimum size.
    void setPadding(QMargins padding);

    // The size for at most `availableWidth`: the text's natural width (wrapped when it does not fit) plus
    // the padding, and at least the minimum size.
    QSize sizeFor(int availableWidth) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor colour_;
    Qt::Alignment alignment_;
    QSize minimum_;
    QMargins padding_;
    Underline underline_ = Underline::never;
    qreal disabledOpacity_ = 0.35;
};

} // namespace wrenfal
