// Draws the sprout emblem (resources/sprout.png): a patch of ground, a stem and two leaves in ink on a
// transparent 704 x 704 canvas.
//
// The ink animation times every pixel by where it sits, so the shapes keep to these places:
// - ground: y >= 565 on both sides of the stem; the stem runs through it between x 344 and 360 down to y 580
//   and rises to the right leaf's base;
// - left leaf: midrib along y = (x - 70)^2 * 0.0018 + 264, from its base by the stem near (344, 410) out to
//   its tip near (72, 264), inside the line x = (y - 290) * 0.35 + 305;
// - right leaf: midrib along x = (y - 340)^2 * 0.0038 + 359, from the top of the stem near (360, 362) up to
//   its tip near (530, 128), right of the line x = (y - 350) * 0.25 + 356.
//
// Usage: wrenfal_gen_sprout <output.png>
//        wrenfal_gen_sprout --icons <sprout.png> <folder>   (the application icons, hicolor layout)

#include "prefs/application_id.h"

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int canvasSide = 704;
const QColor inkColour{28, 26, 21};
// The paper and the settings rule of the app's theme, for the icon.
const QColor paperColour{254, 253, 249};
const QColor ruleColour{222, 219, 211};

// A smooth pseudo-random field in [0, 1], the same on every run, for the grain of the ink.
double hash(int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<double>((h ^ (h >> 16)) & 0xffffu) / 65535.0;
}

double valueNoise(double x, double y) {
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    const double sx = fx * fx * (3 - 2 * fx);
    const double sy = fy * fy * (3 - 2 * fy);
    const double top = hash(x0, y0) + (hash(x0 + 1, y0) - hash(x0, y0)) * sx;
    const double bottom = hash(x0, y0 + 1) + (hash(x0 + 1, y0 + 1) - hash(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

// Leaf width along its length s in [0, 1], 1 at the widest: it grows from the base as s^baseExponent (the
// larger, the narrower near the base) and closes to a point at the tip.
double leafProfile(double s, double baseExponent) {
    constexpr double tipExponent = 1.25;
    const double peak = baseExponent / (baseExponent + tipExponent);
    const double peakValue = std::pow(peak, baseExponent) * std::pow(1 - peak, tipExponent);
    return std::pow(s, baseExponent) * std::pow(1 - s, tipExponent) / peakValue;
}

// One side of a leaf, seen from its midrib.
struct LeafSide {
    double scale;        // of the leaf's half-width
    double baseExponent; // see leafProfile
};

// A closed leaf outline around a midrib given as a function of s in [0, 1] (base to tip). `positive` is the
// side the midrib's normal (-dy, dx) points to. The edges ripple a little so the leaf does not look stamped.
QPainterPath leafOutline(const std::function<QPointF(double)>& midrib, double halfWidth, double baseHalfWidth,
                         double wobble, LeafSide positive, LeafSide negative) {
    constexpr int steps = 160;
    std::vector<QPointF> positiveEdge;
    std::vector<QPointF> negativeEdge;
    for (int i = 0; i <= steps; ++i) {
        const double s = static_cast<double>(i) / steps;
        const QPointF p = midrib(s);
        QPointF tangent = midrib(std::min(s + 0.002, 1.0)) - midrib(std::max(s - 0.002, 0.0));
        tangent /= std::hypot(tangent.x(), tangent.y());
        const QPointF normal{-tangent.y(), tangent.x()};
        const double ripple = 1 + wobble * std::sin(s * 19.0) * s;
        // At the base the leaf is as wide as the stem it grows from.
        const double base = baseHalfWidth * std::pow(1 - s, 6);
        const double positiveWidth =
            halfWidth * positive.scale * leafProfile(s, positive.baseExponent) * ripple;
        const double negativeWidth =
            halfWidth * negative.scale * leafProfile(s, negative.baseExponent) / ripple;
        positiveEdge.push_back(p + normal * (positiveWidth + base));
        negativeEdge.push_back(p - normal * (negativeWidth + base));
    }
    QPainterPath path(positiveEdge.front());
    for (const QPointF& p : positiveEdge) {
        path.lineTo(p);
    }
    for (auto it = negativeEdge.rbegin(); it != negativeEdge.rend(); ++it) {
        path.lineTo(*it);
    }
    path.closeSubpath();
    return path;
}

QPointF leftMidrib(double s) {
    const double x = 350 - s * (350 - 72);
    const double y = (x - 70) * (x - 70) * 0.0018 + 264;
    // Near the stem the midrib bends down into it.
    return {x, y + std::pow(1 - s, 6) * 10};
}

QPointF rightMidrib(double s) {
    const double y = 362 - s * (362 - 128);
    return {(y - 340) * (y - 340) * 0.0038 + 359, y};
}

// The stem's centre line, from the ground (s = 0) up to where the right leaf's midrib begins (s = 1), leaning
// into it.
QPointF stemCentre(double s) {
    const QPointF top = rightMidrib(0);
    const double y = 582 - s * (582 - top.y());
    return {352 + (top.x() - 352) * std::pow(s, 2.2), y};
}

QPainterPath stemOutline() {
    constexpr int steps = 80;
    std::vector<QPointF> left;
    std::vector<QPointF> right;
    for (int i = 0; i <= steps; ++i) {
        const double s = static_cast<double>(i) / steps;
        const QPointF c = stemCentre(s);
        const double half = 7.6 - 2.4 * s + 0.5 * std::sin(s * 11);
        left.push_back(c - QPointF{half, 0});
        right.push_back(c + QPointF{half, 0});
    }
    QPainterPath path(left.front());
    for (const QPointF& p : left) {
        path.lineTo(p);
    }
    for (auto it = right.rbegin(); it != right.rend(); ++it) {
        path.lineTo(*it);
    }
    path.closeSubpath();
    return path;
}

// A low mound of earth: top edge from y 567 under the stem, falling towards both tapered ends.
QPainterPath groundOutline() {
    constexpr int steps = 120;
    constexpr double centre = 352;
    constexpr double reach = 162;
    QPainterPath path;
    for (int i = 0; i <= steps; ++i) {
        const double u = -1 + 2.0 * i / steps;
        const double x = centre + u * reach;
        const double y = 567 + 17 * u * u + 1.2 * std::sin(u * 9);
        if (i == 0) {
            path.moveTo(x, y);
        } else {
            path.lineTo(x, y);
        }
    }
    for (int i = steps; i >= 0; --i) {
        const double u = -1 + 2.0 * i / steps;
        const double x = centre + u * reach * 0.97;
        const double y = 598 - 9 * u * u + 1.5 * std::sin(u * 7 + 1);
        path.lineTo(x, y);
    }
    path.closeSubpath();
    path.addEllipse(QPointF{168, 592}, 9, 4.2);
    path.addEllipse(QPointF{541, 590}, 7, 3.4);
    path.addEllipse(QPointF{566, 593}, 3.5, 2);
    return path.simplified();
}

// Thin pale line along a midrib: the vein shows the paper through the ink.
QPainterPath veinPath(const std::function<QPointF(double)>& midrib, double from, double to) {
    QPainterPath path(midrib(from));
    constexpr int steps = 60;
    for (int i = 1; i <= steps; ++i) {
        path.lineTo(midrib(from + (to - from) * i / steps));
    }
    return path;
}

// One outline for all parts, so that no seam shows where they meet. Both leaves stay narrow on the side
// that faces the stem near their base.
QPainterPath sproutOutline() {
    return groundOutline()
        .united(stemOutline())
        .united(leafOutline(leftMidrib, 41, 3, 0.035, {1.0, 1.35}, {1.0, 0.95}))
        .united(leafOutline(rightMidrib, 37, 4.8, 0.04, {1.05, 0.95}, {0.86, 2.0}));
}

// Veins along each midrib, in `colour` (the picture takes ink away with it; the icon paints paper).
void drawVeins(QPainter& painter, const QColor& colour) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(veinPath(leftMidrib, 0.08, 0.82));
    painter.drawPath(veinPath(rightMidrib, 0.1, 0.84));
}

QImage drawSprout() {
    QImage canvas(canvasSide, canvasSide, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(inkColour);
        painter.drawPath(sproutOutline());
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        drawVeins(painter, QColor(0, 0, 0, 120));
    }

    // Ink grain: the wash is a little uneven, darker where the brush pressed.
    for (int y = 0; y < canvasSide; ++y) {
        auto* row = reinterpret_cast<QRgb*>(canvas.scanLine(y));
        for (int x = 0; x < canvasSide; ++x) {
            const int alpha = qAlpha(row[x]);
            if (alpha == 0) {
                continue;
            }
            const double grain = 0.6 * valueNoise(x / 5.0, y / 5.0) + 0.4 * valueNoise(x / 1.7, y / 1.7);
            const double factor = 0.88 + 0.12 * grain;
            const auto scale = [factor](int channel) {
                return static_cast<int>(std::lround(channel * factor));
            };
            row[x] = qRgba(scale(qRed(row[x])), scale(qGreen(row[x])), scale(qBlue(row[x])), scale(alpha));
        }
    }
    return canvas;
}

// The application icon: the sprout on a rounded square of paper, which keeps it visible on dark panels.
// `side` is the icon's size; the sprout is drawn into the returned square.
QRectF drawIconPaper(QPainter& painter, double side) {
    const double margin = side * 0.04;
    const QRectF paper(margin, margin, side - 2 * margin, side - 2 * margin);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ruleColour, std::max(1.0, side / 128)));
    painter.setBrush(paperColour);
    painter.drawRoundedRect(paper, side * 0.2, side * 0.2);
    const double inset = side * 0.14;
    return QRectF(inset, inset, side - 2 * inset, side - 2 * inset);
}

constexpr int iconSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};
constexpr const char* iconName = wrenfal::applicationIdentifier;

bool writeIcons(const QString& picturePath, const QString& folder) {
    const QImage sprout(picturePath);
    if (sprout.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(picturePath));
        return false;
    }
    for (const int size : iconSizes) {
        QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        {
            QPainter painter(&icon);
            const QRectF place = drawIconPaper(painter, size);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(place, sprout);
        }
        const QString dir = folder + QStringLiteral("/hicolor/%1x%1/apps").arg(size);
        if (!QDir().mkpath(dir) ||
            !icon.save(dir + u'/' + QLatin1String(iconName) + QStringLiteral(".png"), "PNG")) {
            std::fprintf(stderr, "cannot write the %dx%d icon into %s\n", size, size, qPrintable(dir));
            return false;
        }
    }
    // The scalable icon draws the same outlines as vectors.
    const QString dir = folder + QStringLiteral("/hicolor/scalable/apps");
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(dir));
        return false;
    }
    QSvgGenerator svg;
    svg.setFileName(dir + u'/' + QLatin1String(iconName) + QStringLiteral(".svg"));
    svg.setSize(QSize(canvasSide, canvasSide));
    svg.setViewBox(QRect(0, 0, canvasSide, canvasSide));
    svg.setTitle(QStringLiteral("Wrenfal"));
    QPainter painter;
    if (!painter.begin(&svg)) {
        std::fprintf(stderr, "cannot write the scalable icon into %s\n", qPrintable(dir));
        return false;
    }
    const QRectF place = drawIconPaper(painter, canvasSide);
    painter.translate(place.topLeft());
    painter.scale(place.width() / canvasSide, place.height() / canvasSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(inkColour);
    painter.drawPath(sproutOutline());
    QColor vein = paperColour;
    vein.setAlpha(120);
    drawVeins(painter, vein);
    return painter.end();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--icons") == 0) {
        QGuiApplication application(argc, argv); // QSvgGenerator needs it for its fonts
        return writeIcons(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n       %s --icons <sprout.png> <folder>\n", argv[0],
                     argv[0]);
        return 2;
    }
    const QImage sprout = drawSprout();
    if (!sprout.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
