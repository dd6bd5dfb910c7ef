#pragma once

// What the reading view's pages share: the body's size and line spacing, the thin scroll bar and the
// paper fading in over the bottom of what is in view.

#include <QString>
#include <QtGlobal>

class QWidget;

namespace wrenfal::reading {

inline constexpr qreal bodySize = 17;
inline constexpr qreal bodyLineGap = 14;
inline constexpr qreal linkSize = 15;
inline constexpr int tapSize = 44;
inline constexpr int fadeHeight = 48;

// A thin bar without arrows in the muted ink on paper, so that a page reads as a page.
QString scrollBarStyle();
// Paper fading in from clear at the top to opaque at the bottom; clicks go through. Its owner places it.
QWidget* makeFade(QWidget* parent);

} // namespace wrenfal::reading
