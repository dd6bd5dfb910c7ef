/*
 * Adds pointer and keyboard-focus state to QAbstractButton for subclasses that paint themselves.
 * The event handlers keep two flags current and ask for repaints, and painting code reads the
 * flags through isHovered and showsFocusRing.
 */
#include "paper/painted_button.h"

#include "paper/keyboard_focus.h"
#include "paper/paper_theme.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <utility>

namespace wrenfal {

PaintedButton::PaintedButton(QWidget* parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The focus-in event has already set the flag for its Tab reason when this runs, so the flag
    // is taken back here.
    watchFocusHandedOn(*this, [this] {
        keyboardFocus_ = false;
        update();
    });
}

QPen PaintedButton::focusRingPen() {
    return QPen(PaperTheme::subtleStroke, 1.5);
}

void PaintedButton::keyPressEvent(QKeyEvent* event) {
    // Holding the key down gives one click; the repeated presses go on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PaintedButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void PaintedButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void PaintedButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    keyboardFocus_ = isKeyboardFocusReason(event->reason());
    update();
}

void PaintedButton::mousePressEvent(QMouseEvent* event) {
    // Pressed with the pointer, the button is the pointer's again: its ring would double the active look.
    if (std::exchange(keyboardFocus_, false)) {
        update();
    }
    QAbstractButton::mousePressEvent(event);
}

void PaintedButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    keyboardFocus_ = false;
    update();
}

void PaintedButton::setHovered(bool hovered) {
    if (hovered == hovered_) {
        return;
    }
    hovered_ = hovered;
    // Called after the flag is stored, so an override that reads isHovered sees the new state.
    hoverChanged();
    update();
}

} // namespace wrenfal
