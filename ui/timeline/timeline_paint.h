#pragma once

// The timeline's dots, shared by the strip's points and the "Tree" button.

#include "ui/timeline/timeline_layout.h"

#include <QPointF>

class QPainter;

namespace wrenfal::timeline {

// The static dot centred at `centre`: the selection ring (never scaled) when `selected`, and the dot
// scaled by `dotScale`.
void paintDot(QPainter& painter, QPointF centre, DotKind kind, bool selected, qreal dotScale);

// A growing point: its line from the previous point, the paper disc, the closing ring and the dot with
// its ring, all scaled as `look` says. `spacing` is the distance to the previous point.
void paintGrowingDot(QPainter& painter, QPointF centre, DotKind kind, bool selected, qreal spacing,
                     const GrowthLook& look);

} // namespace wrenfal::timeline
