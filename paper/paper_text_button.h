#pragma once

// A chrome-less text button in the serif font: the onboarding hints, the skip button and the settings
// sheet's close and save buttons. Disabled it is drawn dimmed; pressed, a little lighter; focused from
// the keyboard, underlined.

#include <QAbstractButton>
#include <QColor>
#include <QSize>

namespace wrenfal {

class PaperTextButton : public QAbstractButton {
public:
    PaperTextButton(qreal fontSize, QColor colour, Qt::Alignment alignment, QSize minimumSize,
                    QWidget* parent = nullptr);

    // The opacity the text is drawn at: 1 when enabled, `disabledOpacity` when not.
    qreal drawnOpacity() const;
    void setDisabledOpacity(qreal opacity);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor colour_;
    Qt::Alignment alignment_;
    QSize minimum_;
    qreal disabledOpacity_ = 0.35;
};

} // namespace wrenfal
