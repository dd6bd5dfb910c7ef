#pragma once

// Which focus came from the keyboard, for views that ring or underline only keyboard focus. Qt hands the
// focus on with the Tab reason when the focused widget hides (a closed view, a pressed button that goes
// away), though no key was pressed: that focus is not the keyboard's.

#include <Qt>
#include <functional>

class QWidget;

namespace wrenfal {

// Tab, Backtab and shortcuts.
bool isKeyboardFocusReason(Qt::FocusReason reason);

// Calls `onHandedOn` after `widget` got the focus from a widget that hid.
void watchFocusHandedOn(QWidget& widget, std::function<void()> onHandedOn);

} // namespace wrenfal
