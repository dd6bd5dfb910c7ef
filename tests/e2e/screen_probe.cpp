// Reads what a screenshot of the window shows, for the end-to-end script: where the ink lies in a
// region, where a colour lies, how much two shots differ. Regions are X Y W H in the picture's pixels;
// a W or H of 0 reaches the picture's edge. Answers go to standard output, one line each.
//
//   screen_probe size FILE                          -> "W H"
//   screen_probe ink FILE X Y W H [TOL]             -> "x y w h count" of pixels off the paper colour
//                                                      by more than TOL (default 24), or "none"
//   screen_probe colour FILE X Y W H R G B [RUN]    -> the same for pixels of exactly that colour that lie
//                                                      in a horizontal run of at least RUN (default 1)
//   screen_probe runs FILE X Y W H R G B RUN [TOL] -> "x y w" per horizontal run of at least RUN pixels
//                                                      within TOL (default 0) of that colour, top to
//                                                      bottom, left to right
//   screen_probe bands FILE X Y W H [TOL] [GAP]     -> one line "x y w h count r g b" per horizontal band of
//                                                      ink (rows holding ink, gaps up to GAP rows, default
//                                                      5, joined), top to bottom, with the band's darkest
//                                                      colour (its text's own colour); nothing when none
//   screen_probe diff FILE1 FILE2 X Y W H [TOL]     -> number of pixels that differ by more than TOL
//   screen_probe pixel FILE X Y                     -> "R G B"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QRect>
#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

// The paper colour of the window's background.
constexpr int paperRed = 254;
constexpr int paperGreen = 253;
constexpr int paperBlue = 249;

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

std::optional<QImage> load(const QString& file) {
    QImage image(file);
    if (image.isNull()) {
        err() << "screen_probe: cannot read " << file << Qt::endl;
        return std::nullopt;
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

std::optional<int> number(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Arguments from `first` on as numbers; absent when one is not a number.
std::optional<QList<int>> numbers(const QStringList& args, qsizetype first, qsizetype count) {
    if (args.size() < first + count) {
        return std::nullopt;
    }
    QList<int> values;
    for (qsizetype i = first; i < first + count; ++i) {
        const std::optional<int> value = number(args[i]);
        if (!value) {
            return std::nullopt;
        }
        values.append(*value);
    }
    return values;
}

QRect region(const QImage& image, const QList<int>& xywh) {
    const int w = xywh[2] > 0 ? xywh[2] : image.width() - xywh[0];
    const int h = xywh[3] > 0 ? xywh[3] : image.height() - xywh[1];
    return QRect(xywh[0], xywh[1], w, h).intersected(image.rect());
}

int distance(QRgb a, int red, int green, int blue) {
    return std::max({std::abs(qRed(a) - red), std::abs(qGreen(a) - green), std::abs(qBlue(a) - blue)});
}

void printBox(const QRect& box, qsizetype count) {
    if (count == 0) {
        out() << "none" << Qt::endl;
        return;
    }
    out() << box.x() << ' ' << box.y() << ' ' << box.width() << ' ' << box.height() << ' ' << count
          << Qt::endl;
}

// Calls `run` with each run of at least `minRun` pixels along a row of `area` that `marked` picks.
void forEachRun(const QImage& image, const QRect& area, int minRun, const std::function<bool(QRgb)>& marked,
                const std::function<void(int x, int y, int length)>& run) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = area.left();
        while (x <= area.right()) {
            if (!marked(line[x])) {
                ++x;
                continue;
            }
            int end = x;
            while (end <= area.right() && marked(line[end])) {
                ++end;
            }
            if (end - x >= minRun) {
                run(x, y, end - x);
            }
            x = end;
        }
    }
}

// The bounding box and count of the pixels of `area` that `marked` picks, counting only runs of at
// least `minRun` marked pixels along a row.
void printMarked(const QImage& image, const QRect& area, int minRun,
                 const std::function<bool(QRgb)>& marked) {
    QRect box;
    qsizetype count = 0;
    forEachRun(image, area, minRun, marked, [&](int x, int y, int length) {
        box |= QRect(x, y, length, 1);
        count += length;
    });
    printBox(box, count);
}

bool isInk(QRgb value, int tolerance) {
    return distance(value, paperRed, paperGreen, paperBlue) > tolerance;
}

void printBands(const QImage& image, const QRect& area, int tolerance, int gap) {
    QRect band;
    qsizetype count = 0;
    int lastInkRow = -1;
    QRgb darkest = qRgb(paperRed, paperGreen, paperBlue);
    const auto flush = [&] {
        if (count > 0) {
            out() << band.x() << ' ' << band.y() << ' ' << band.width() << ' ' << band.height() << ' '
                  << count << ' ' << qRed(darkest) << ' ' << qGreen(darkest) << ' ' << qBlue(darkest)
                  << Qt::endl;
        }
        band = QRect();
        count = 0;
        darkest = qRgb(paperRed, paperGreen, paperBlue);
    };
    const auto darker = [](QRgb a, QRgb b) {
        return distance(a, paperRed, paperGreen, paperBlue) > distance(b, paperRed, paperGreen, paperBlue)
                   ? a
                   : b;
    };
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QRect row;
        qsizetype rowCount = 0;
        QRgb rowDarkest = qRgb(paperRed, paperGreen, paperBlue);
        for (int x = area.left(); x <= area.right(); ++x) {
            if (isInk(line[x], tolerance)) {
                row |= QRect(x, y, 1, 1);
                ++rowCount;
                rowDarkest = darker(line[x], rowDarkest);
            }
        }
        if (rowCount == 0) {
            continue;
        }
        if (lastInkRow >= 0 && y - lastInkRow > gap) {
            flush();
        }
        band |= row;
        count += rowCount;
        darkest = darker(rowDarkest, darkest);
        lastInkRow = y;
    }
    flush();
}

int usage() {
    err() << "usage: screen_probe size|ink|colour|runs|bands|diff|pixel FILE ... (see the source's head)"
          << Qt::endl;
    return 2;
}

int run(const QStringList& args) {
    if (args.size() < 3) {
        return usage();
    }
    const QString& command = args[1];
    const std::optional<QImage> image = load(args[2]);
    if (!image) {
        return 1;
    }
    if (command == QLatin1StringView("size")) {
        out() << image->width() << ' ' << image->height() << Qt::endl;
        return 0;
    }
    if (command == QLatin1StringView("pixel")) {
        const auto xy = numbers(args, 3, 2);
        if (!xy || !image->rect().contains((*xy)[0], (*xy)[1])) {
            return usage();
        }
        const QRgb value = image->pixel((*xy)[0], (*xy)[1]);
        out() << qRed(value) << ' ' << qGreen(value) << ' ' << qBlue(value) << Qt::endl;
        return 0;
    }
    if (command == QLatin1StringView("ink")) {
        const auto xywh = numbers(args, 3, 4);
        const auto tolerance = args.size() > 7 ? number(args[7]) : std::optional<int>(24);
        if (!xywh || !tolerance) {
            return usage();
        }
        printMarked(*image, region(*image, *xywh), 1,
                    [t = *tolerance](QRgb value) { return isInk(value, t); });
        return 0;
    }
    if (command == QLatin1StringView("bands")) {
        const auto xywh = numbers(args, 3, 4);
        const auto tolerance = args.size() > 7 ? number(args[7]) : std::optional<int>(24);
        const auto gap = args.size() > 8 ? number(args[8]) : std::optional<int>(5);
        if (!xywh || !tolerance || !gap) {
            return usage();
        }
        printBands(*image, region(*image, *xywh), *tolerance, *gap);
        return 0;
    }
    if (command == QLatin1StringView("colour") || command == QLatin1StringView("runs")) {
        const auto values = numbers(args, 3, 7);
        const auto minRun = args.size() > 10 ? number(args[10]) : std::optional<int>(1);
        if (!values || !minRun) {
            return usage();
        }
        const auto tolerance = args.size() > 11 ? number(args[11]) : std::optional<int>(0);
        if (!tolerance) {
            return usage();
        }
        const int red = (*values)[4];
        const int green = (*values)[5];
        const int blue = (*values)[6];
        const QRect area = region(*image, values->mid(0, 4));
        if (command == QLatin1StringView("runs")) {
            forEachRun(
                *image, area, *minRun,
                [=, t = *tolerance](QRgb value) { return distance(value, red, green, blue) <= t; },
                [](int x, int y, int length) { out() << x << ' ' << y << ' ' << length << Qt::endl; });
        } else {
            printMarked(*image, area, *minRun,
                        [=](QRgb value) { return distance(value, red, green, blue) == 0; });
        }
        return 0;
    }
    if (command == QLatin1StringView("diff")) {
        const std::optional<QImage> other = args.size() > 3 ? load(args[3]) : std::nullopt;
        const auto xywh = numbers(args, 4, 4);
        const auto tolerance = args.size() > 8 ? number(args[8]) : std::optional<int>(0);
        if (!other || !xywh || !tolerance) {
            return usage();
        }
        const QRect area = region(*image, *xywh).intersected(other->rect());
        qsizetype count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb b = other->pixel(x, y);
                count += distance(image->pixel(x, y), qRed(b), qGreen(b), qBlue(b)) > *tolerance ? 1 : 0;
            }
        }
        out() << count << Qt::endl;
        return 0;
    }
    return usage();
}

} // namespace

int main(int argc, char** argv) {
    // Only image decoding is needed: no display, no platform plugin.
    const QCoreApplication application(argc, argv);
    return run(QCoreApplication::arguments());
}
