#pragma once

// Plain Qt text widgets in the paper look, for the onboarding pages and the settings sheet: text in one
// colour on paper, fields without a fill of their own.

#include <QColor>
#include <QPalette>

class QLabel;
class QWidget;

namespace wrenfal {

// `palette` with `text` for all text roles and paper behind, in every colour group (so a disabled
// widget keeps its colours).
QPalette paperTextPalette(QPalette palette, QColor text);

// A label in the serif font at `fontSize`, coloured `colour`.
QLabel* makePaperLabel(qreal fontSize, QColor colour, QWidget* parent);

} // namespace wrenfal
