#include "tree/view/tree_renderer.h"

#include "paper/paper_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace wrenfal::TreeRenderer {
namespace {

constexpr double dimmedOpacity = 0.3;
constexpr double sBend = 12;          // control offset for a branch straight above its fork
constexpr double leafClipRadius = 21; // the growing leaf shows within this circle around the tip
constexpr double labelRise = 4;       // points a growing label rises into place
// Ink that covers less than this much of any pixel changes no 8-bit channel: a line thinner than this many
// device pixels, or a leaf of less area, is not drawn (a tree of tens of thousands of nodes laid out to
// fit draws every branch far thinner).
constexpr double faintestInk = 1.0 / 512;
constexpr double leafArea = 0.5 * 15 * 13; // layout units², the triangle within the leaf's outline

QColor inkAt(double opacity) {
    QColor colour = PaperTheme::ink;
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

struct Cubic {
    std::array<QPointF, 4> p;

    QPointF at(double t) const {
        const double u = 1 - t;
        return p[0] * (u * u * u) + p[1] * (3 * u * u * t) + p[2] * (3 * u * t * t) + p[3] * (t * t * t);
    }

    // The part from 0 to t (de Casteljau).
    Cubic upTo(double t) const {
        const QPointF a = p[0] + (p[1] - p[0]) * t;
        const QPointF b = p[1] + (p[2] - p[1]) * t;
        const QPointF c = p[2] + (p[3] - p[2]) * t;
        const QPointF ab = a + (b - a) * t;
        const QPointF bc = b + (c - b) * t;
        return {{p[0], a, ab, ab + (bc - ab) * t}};
    }

    // The curve parameter at `fraction` of its length, from a polyline of the curve.
    double parameterAtLength(double fraction) const {
        constexpr int segments = 16;
        std::array<double, segments + 1> lengths{};
        QPointF last = p[0];
        for (int i = 1; i <= segments; ++i) {
            const QPointF next = at(static_cast<double>(i) / segments);
            const QPointF step = next - last;
            lengths[i] = lengths[i - 1] + std::hypot(step.x(), step.y());
            last = next;
        }
        const double target = fraction * lengths[segments];
        for (int i = 1; i <= segments; ++i) {
            if (lengths[i] >= target) {
                const double span = lengths[i] - lengths[i - 1];
                const double within = span > 0 ? (target - lengths[i - 1]) / span : 0;
                return (i - 1 + within) / segments;
            }
        }
        return 1;
    }
};

Cubic branchCurve(const PlacedTreeNode& node) {
    const double middle = (node.forkY + node.tipY) / 2;
    // The layout sums its way to a lone child's centre, so "straight above" is equal within rounding.
    const double bend = std::abs(node.centerX - node.parentX) < 1e-6 ? sBend : 0;
    return {{QPointF(node.parentX, node.forkY), QPointF(node.parentX + bend, middle),
             QPointF(node.centerX - bend, middle), QPointF(node.centerX, node.tipY)}};
}

QPainterPath leafPath(const PlacedTreeNode& node) {
    const double d = node.direction;
    const QPointF tip(node.centerX, node.tipY);
    QPainterPath path(tip);
    path.quadTo(QPointF(node.centerX, node.tipY - 11), QPointF(node.centerX + 15 * d, node.tipY - 13));
    path.quadTo(QPointF(node.centerX + 11 * d, node.tipY - 3), tip);
    path.closeSubpath();
    return path;
}

// The leaf's farthest point from its tip is its point, (15, −13) away; its curves bulge no farther out.
bool circleHolds(double radius) {
    return radius >= std::hypot(15.0, 13.0);
}

// The stem's box in the tree group's points, with the pen's width around it.
QRectF stemBox(const StemGeometry& stem, double fit) {
    return QRectF(QPointF((stem.x - 1) * fit, std::min(stem.fromY, stem.toY) * fit),
                  QPointF((stem.x + 1) * fit, std::max(stem.fromY, stem.toY) * fit));
}

void drawCanvas(QPainter& painter, const TreeMoment& moment, const QRectF& area,
                const std::vector<std::size_t>& inView, double devicePixels) {
    const TreeLayoutResult& layout = moment.drawn();
    const double unitPixels = layout.fit * devicePixels; // the pen is one unit wide
    const bool drawLines = unitPixels >= faintestInk;
    const bool drawLeaves = leafArea * unitPixels * unitPixels >= faintestInk;
    if (!drawLines && !drawLeaves) {
        return;
    }
    painter.save();
    painter.scale(layout.fit, layout.fit);
    QPen pen(PaperTheme::ink, 1);
    pen.setCapStyle(Qt::RoundCap);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen);
    for (const StemGeometry& stem : layout.stems) {
        if (!drawLines || !stemBox(stem, layout.fit).intersects(area)) {
            continue;
        }
        const double progress = moment.stemProgress(stem);
        if (progress > 0) {
            painter.drawLine(QPointF(stem.x, stem.fromY),
                             QPointF(stem.x, stem.fromY + (stem.toY - stem.fromY) * progress));
        }
    }
    for (const std::size_t i : inView) {
        const PlacedTreeNode& node = layout.nodes[i];
        const QColor colour = inkAt(node.isDimmed ? dimmedOpacity : 1);
        const double branch = drawLines ? moment.branchProgress(i) : 0;
        if (branch > 0) {
            Cubic curve = branchCurve(node);
            if (branch < 1) {
                curve = curve.upTo(curve.parameterAtLength(branch));
            }
            QPainterPath path(curve.p[0]);
            path.cubicTo(curve.p[1], curve.p[2], curve.p[3]);
            pen.setColor(colour);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        }
        const double leaf = drawLeaves ? moment.leafProgress(i) : 0;
        if (leaf > 0) {
            const QPainterPath shape = leafPath(node);
            const double radius = leafClipRadius * leaf;
            // The whole leaf lies within the full circle; a growing one is clipped to a smaller one.
            // A clip costs a fraction of intersecting the two paths, which hundreds of leaves growing
            // at once made the slowest frames of a growth.
            if (leaf < 1 && !circleHolds(radius)) {
                QPainterPath circle;
                circle.addEllipse(QPointF(node.centerX, node.tipY), radius, radius);
                painter.save();
                painter.setClipPath(circle, Qt::IntersectClip);
                painter.fillPath(shape, colour);
                painter.restore();
            } else {
                painter.fillPath(shape, colour);
            }
        }
    }
    painter.restore();
}

QColor labelColour(const PlacedTreeNode& node) {
    if (node.isDimmed) {
        return PaperTheme::unrelatedText;
    }
    return node.topic ? PaperTheme::muted : PaperTheme::ink;
}

// How many device pixels a label's letters take on screen.
double drawnSize(const TreeMoment& moment, const PlacedTreeNode& node, double pointsToPixels) {
    const LabelStyle style = labelStyle(node.topic, moment.drawn().compact, moment.scene->narrowViewport());
    return style.fontSize * moment.drawn().fit * pointsToPixels;
}

void drawLabels(QPainter& painter, const TreeMoment& moment, const TreeViewState& view,
                const std::vector<std::size_t>& inView, double pointsToPixels) {
    const TreeLayoutResult& layout = moment.drawn();
    const double fit = layout.fit;
    for (const std::size_t i : inView) {
        const PlacedTreeNode& node = layout.nodes[i];
        const double progress = moment.labelProgress(i);
        if (progress <= 0 || drawnSize(moment, node, pointsToPixels) < smallestDrawnLabel) {
            continue;
        }
        const TreeLabel& label = moment.scene->labels[i];
        const WrappedText* text = label.text.get();
        if (text == nullptr && view.zoomedTexts != nullptr) {
            if (const auto set = view.zoomedTexts->find(i); set != view.zoomedTexts->end()) {
                text = set->second.get();
            }
        }
        const auto marked = std::find_if(view.underlined.begin(), view.underlined.end(),
                                         [&](const UnderlinedLabel& u) { return u.nodeID == node.node->id; });
        if (label.underlined) {
            text = label.underlined.get();
        } else if (marked != view.underlined.end() && marked->text != nullptr) {
            text = marked->text;
        }
        if (text == nullptr) {
            continue;
        }
        const LabelStyle style = labelStyle(node.topic, layout.compact, moment.scene->narrowViewport());
        // Text is set in layout units, as it was measured, and scaled with the tree.
        painter.save();
        painter.setOpacity(progress);
        painter.translate(0, (1 - progress) * labelRise);
        painter.scale(fit, fit);
        painter.setPen(labelColour(node));
        const double middle = node.top + node.height / 2;
        text->draw(painter, QPointF(node.centerX - style.wrapWidth / 2, middle - text->height() / 2));
        painter.restore();
    }
}

} // namespace

QPointF toTreePoint(const TreePanZoom& panZoom, QPointF viewPoint) {
    return (viewPoint - panZoom.offset()) / panZoom.scale();
}

QRectF labelRect(const TreeMoment& moment, const PlacedTreeNode& node) {
    const double fit = moment.drawn().fit;
    const double rise = (1 - moment.labelProgress(node)) * labelRise;
    QRectF rect(0, 0, node.width * fit, node.height * fit);
    rect.moveCenter(QPointF(node.centerX * fit, (node.top + node.height / 2) * fit + rise));
    return rect;
}

QRectF leafTargetRect(double fit, const PlacedTreeNode& node) {
    QRectF rect(0, 0, 19 * fit, 17 * fit);
    rect.moveCenter(QPointF((node.centerX + 7.5 * node.direction) * fit, (node.tipY - 6.5) * fit));
    return rect;
}

std::vector<QRectF> reachBoxes(const TreeLayoutResult& layout,
                               const std::optional<TreeLayoutResult>& previous) {
    const auto box = [](const PlacedTreeNode& node, double fit) {
        const double bend = sBend + 1; // the curve stays within its control points; the pen adds one
        QRectF branch(
            QPointF(std::min(node.parentX, node.centerX) - bend, std::min(node.forkY, node.tipY) - 1),
            QPointF(std::max(node.parentX, node.centerX) + bend, std::max(node.forkY, node.tipY) + 1));
        const QRectF leaf(QPointF(node.centerX - 16, node.tipY - 14),
                          QPointF(node.centerX + 16, node.tipY + 1));
        QRectF points(branch.united(leaf).topLeft() * fit, branch.united(leaf).bottomRight() * fit);
        QRectF label(0, 0, node.width * fit, node.height * fit);
        label.moveCenter(QPointF(node.centerX * fit, (node.top + node.height / 2) * fit));
        points =
            points.united(label).united(label.translated(0, labelRise)).united(leafTargetRect(fit, node));
        return points;
    };
    std::unordered_map<std::string_view, const PlacedTreeNode*> before;
    if (previous) {
        for (const PlacedTreeNode& node : previous->nodes) {
            before.emplace(node.node->id, &node);
        }
    }
    std::vector<QRectF> boxes;
    boxes.reserve(layout.nodes.size());
    for (const PlacedTreeNode& node : layout.nodes) {
        QRectF reach = box(node, layout.fit);
        // The morph moves each length in points in a straight line from the old layout to the new one.
        if (const auto old = before.find(node.node->id); old != before.end()) {
            reach = reach.united(box(*old->second, previous->fit));
        }
        boxes.push_back(reach);
    }
    return boxes;
}

QRectF visibleArea(const TreePanZoom& panZoom, QSizeF viewSize) {
    return QRectF(toTreePoint(panZoom, QPointF()),
                  toTreePoint(panZoom, QPointF(viewSize.width(), viewSize.height())));
}

std::vector<std::size_t> labelsToSet(const TreeMoment& moment, const TreePanZoom& panZoom,
                                     double devicePixelRatio) {
    std::vector<std::size_t> wanted;
    const auto& nodes = moment.drawn().nodes;
    for (const std::size_t i : moment.scene->reach.meeting(visibleArea(panZoom, moment.scene->size))) {
        if (moment.scene->labels[i].text == nullptr &&
            drawnSize(moment, nodes[i], panZoom.scale() * devicePixelRatio) >= smallestDrawnLabel) {
            wanted.push_back(i);
        }
    }
    return wanted;
}

void draw(QPainter& painter, const TreeMoment& moment, const TreeViewState& view, const QImage& sprout) {
    const QSizeF size = moment.scene->size;
    painter.save();
    painter.setClipRect(QRectF(QPointF(), size));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (moment.sproutOpacity > 0 && !sprout.isNull()) {
        painter.setOpacity(moment.sproutOpacity);
        QRectF square(0, 0, sproutSide, sproutSide);
        square.moveCenter(QPointF(size.width() / 2, size.height() / 2));
        painter.drawImage(square, sprout);
        painter.setOpacity(1);
    }
    // Device pixels per point as this painter reaches them (a picture kept at ratio 2 has two).
    const QTransform toDevice = painter.deviceTransform();
    const double devicePixels = std::hypot(toDevice.m11(), toDevice.m12());
    // A pixel's fringe around the view: antialiasing reaches that far past what is drawn.
    const double fringe = 2 / std::max(devicePixels * view.panZoom->scale(), 1e-9);
    const QRectF area = visibleArea(*view.panZoom, size).adjusted(-fringe, -fringe, fringe, fringe);
    const std::vector<std::size_t> inView = moment.scene->reach.meeting(area);
    painter.translate(view.panZoom->offset());
    painter.scale(view.panZoom->scale(), view.panZoom->scale());
    drawCanvas(painter, moment, area, inView, devicePixels * view.panZoom->scale());
    drawLabels(painter, moment, view, inView, devicePixels * view.panZoom->scale());
    painter.restore();
}

std::optional<TreeHit> hitTest(const TreeMoment& moment, const TreePanZoom& panZoom, QPointF viewPoint) {
    if (!QRectF(QPointF(), moment.scene->size).contains(viewPoint)) {
        return std::nullopt;
    }
    const QPointF point = toTreePoint(panZoom, viewPoint);
    const auto& nodes = moment.drawn().nodes;
    const std::vector<std::size_t> near = moment.scene->reach.holding(point);
    // Later labels are drawn over earlier ones.
    for (auto i = near.rbegin(); i != near.rend(); ++i) {
        if (moment.labelProgress(*i) > 0 && labelRect(moment, nodes[*i]).contains(point)) {
            return TreeHit{*i, false};
        }
    }
    for (auto i = near.rbegin(); i != near.rend(); ++i) {
        if (moment.leafProgress(*i) > 0 && leafTargetRect(moment.drawn().fit, nodes[*i]).contains(point)) {
            return TreeHit{*i, true};
        }
    }
    return std::nullopt;
}

std::vector<LabelTarget> labelTargets(const TreeMoment& moment, const TreePanZoom& panZoom) {
    const QRectF viewRect(QPointF(), moment.scene->size);
    const auto& nodes = moment.drawn().nodes;
    std::vector<LabelTarget> targets;
    for (const std::size_t i : moment.scene->reach.meeting(visibleArea(panZoom, moment.scene->size))) {
        if (moment.labelProgress(i) <= 0) {
            continue;
        }
        const QRectF box = labelRect(moment, nodes[i]);
        const QRectF onView(box.topLeft() * panZoom.scale() + panZoom.offset(), box.size() * panZoom.scale());
        if (onView.intersects(viewRect)) {
            targets.push_back({i, onView.intersected(viewRect)});
        }
    }
    std::stable_sort(targets.begin(), targets.end(), [](const LabelTarget& a, const LabelTarget& b) {
        return std::pair(a.rect.center().y(), a.rect.center().x()) <
               std::pair(b.rect.center().y(), b.rect.center().x());
    });
    return targets;
}

} // namespace wrenfal::TreeRenderer
