#include "paper/keyboard_focus.h"

#include <QApplication>
#include <QWidget>
#include <utility>

namespace wrenfal {

bool isKeyboardFocusReason(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

void watchFocusHandedOn(QWidget& widget, std::function<void()> onHandedOn) {
    // Qt tells which widget had the focus only here, after the focus-in event.
    QObject::connect(qApp, &QApplication::focusChanged, &widget,
                     [&widget, onHandedOn = std::move(onHandedOn)](QWidget* old, QWidget* now) {
                         if (now == &widget && old != nullptr && !old->isVisible()) {
                             onHandedOn();
                         }
                     });
}

} // namespace wrenfal
