#pragma once

// The base of the window's self-painted buttons: a pointing cursor, tab focus, and the two states the
// paper look draws beyond QAbstractButton's own: the pointer over the button, and keyboard focus (only
// focus reached by the keyboard shows a ring, not the focus a window hands its first button); Return
// activates it as Space does. Focus handed on by a widget that hid, and a press with the pointer, show no
// ring.

#include <QAbstractButton>
#include <QPen>

namespace wrenfal {

class PaintedButton : public QAbstractButton {
public:
    explicit PaintedButton(QWidget* parent = nullptr);

    bool isHovered() const { return hovered_; }
    bool showsFocusRing() const { return keyboardFocus_ && hasFocus(); }
    static QPen focusRingPen();

protected:
    // Called after the pointer entered or left.
    virtual void hoverChanged() {}

    // Return and Enter click as Space does (QAbstractButton leaves them to dialogs' default buttons).
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setHovered(bool hovered);

    bool hovered_ = false;
    bool keyboardFocus_ = false;
};

} // namespace wrenfal
