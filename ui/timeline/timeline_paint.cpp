/*
 * Draws one timeline dot in layers, back to front, on a painter the caller supplies. The resting
 * form is an optional selection ring under a disc; the growing form first lays down a hairline and
 * an opaque paper disc, then an arc that closes around it. Each layer sets its own pen and brush,
 * so a caller must not count on the painter's pen and brush surviving.
 */
#include "ui/timeline/timeline_paint.h"

#include "paper/paper_theme.h"

#include <QPainter>
#include <algorithm>

namespace wrenfal::timeline {
namespace {

QRectF circle(QPointF centre, qreal diameter) {
    return {centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter};
}

void paintDisc(QPainter& painter, QPointF centre, DotKind kind, qreal scale) {
    const QRectF bounds = circle(centre, dotDiameter * scale);
    switch (kind) {
    case DotKind::normal:
        painter.setPen(Qt::NoPen);
        painter.setBrush(PaperTheme::dotNormal);
        break;
    case DotKind::unrelated:
        painter.setPen(QPen(PaperTheme::subtleStroke, scale));
        painter.setBrush(PaperTheme::paper);
        break;
    case DotKind::reflection:
        painter.setPen(Qt::NoPen);
        painter.setBrush(PaperTheme::subtleStroke);
        break;
    }
    painter.drawEllipse(bounds);
}

void paintRing(QPainter& painter, QPointF centre, qreal scale) {
    painter.setPen(QPen(PaperTheme::dotActiveText, scale));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle(centre, ringDiameter * scale));
}

} // namespace

void paintDot(QPainter& painter, QPointF centre, DotKind kind, bool selected, qreal dotScale) {
    if (selected) {
        paintRing(painter, centre, 1);
    }
    paintDisc(painter, centre, kind, dotScale);
}

void paintGrowingDot(QPainter& painter, QPointF centre, DotKind kind, bool selected, qreal spacing,
                     const GrowthLook& look) {
    // With a spacing of 40 the line has 27 to fill, from 35.5 to 8.5 left of the centre, and grows
    // rightwards. The clamp keeps its width from going negative below a spacing of 13.
    const qreal lineBox = std::max<qreal>(spacing - 13, 0);
    if (look.lineOpacity > 0 && look.lineFraction > 0) {
        painter.save();
        painter.setOpacity(painter.opacity() * look.lineOpacity);
        painter.fillRect(QRectF(centre.x() - 8.5 - lineBox, centre.y() - 1, look.lineFraction * lineBox, 1),
                         PaperTheme::dotNormal);
        painter.restore();
    }
    // The disc hides the hairline under the ring.
    painter.setPen(Qt::NoPen);
    painter.setBrush(PaperTheme::paper);
    painter.drawEllipse(circle(centre, look.discDiameter));
    // Qt counts arc angles in sixteenths of a degree: a fraction of 0.25 spans -1440, a quarter
    // turn that ends at the top.
    if (look.ringFraction > 0) {
        painter.setPen(QPen(kind == DotKind::normal ? PaperTheme::dotNormal : PaperTheme::subtleStroke, 1));
        painter.setBrush(Qt::NoBrush);
        // From the leftmost point, where the line arrives, clockwise over the top.
        painter.drawArc(circle(centre, look.discDiameter), 180 * 16,
                        -static_cast<int>(look.ringFraction * 360 * 16));
    }
    if (selected) {
        paintRing(painter, centre, look.dotScale);
    }
    paintDisc(painter, centre, kind, look.dotScale);
}

} // namespace wrenfal::timeline
