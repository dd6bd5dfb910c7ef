/*
 * Turns a picture into lists of timed pixels once, then paints any moment of the drawing from
 * them. fromPicture asks sproutStrokeTiming for the stroke and delay of each visible pixel, and
 * render combines those delays with the scene's start times from sproutStrokeStarts. Nothing is
 * kept between calls to render, so moments can be asked for in any order. The timing formulas use
 * fixed pixel coordinates, so they depend on the picture's size and layout.
 */
#include "paper/sprout_ink.h"

#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace

// The regions are tested in order and the first match wins, so moving a test can change which
// stroke a pixel joins. Ground at x 452 gets |452 - 352| * 0.85 = 85 ms; a stem pixel at y 480
// gets (580 - 480) * 2.3 + 160 = 390 ms.
SproutStrokeTiming sproutStrokeTiming(double x, double y) {
    // Ground, spreading out from under the stem; the stem itself runs through the ground down to y 580.
    if (y >= 565 && (x < 343 || x > 361 || y >= 580)) {
        return {0, std::abs(x - 352) * 0.85};
    }
    // Left leaf, from its base by the stem along its curved midrib to the tip.
    if (y > 220 && y < 415) {
        const double edge = (y - 290) * 0.35 + 305;
        if (x < edge && x < 344) {
            const double midrib = (x - 70) * (x - 70) * 0.0018 + 264;
            return {1, std::abs(y - midrib) * 2.2 + std::hypot(x - 344, y - 415) * 2.6};
        }
    }
    // Right leaf, rising from the top of the stem.
    if (y < 363) {
        const double edge = (y - 350) * 0.25 + 356;
        if (x > edge && x > 339) {
            const double midrib = (y - 340) * (y - 340) * 0.0038 + 359;
            return {2, std::abs(x - midrib) * 2 + std::hypot(x - 355, y - 363) * 2.7};
        }
    }
    // The stem grows upward from the ground.
    return {0, (580 - y) * 2.3 + 160};
}

std::array<double, 3> sproutStrokeStarts(SproutInkScene scene) {
    if (scene.kind == SproutInkScene::Kind::logo) {
        return {0, 580, 790};
    }
    switch (scene.sceneIndex) {
    case 0:
        return {0, infinity, infinity};
    case 1:
        return {-infinity, 0, infinity};
    case 2:
        return {-infinity, -infinity, 0};
    default:
        // An index below 0 draws nothing, while 3 or more shows the whole emblem complete and not
        // animating.
        if (scene.sceneIndex < 0) {
            return {infinity, infinity, infinity};
        }
        return {-infinity, -infinity, -infinity};
    }
}

std::optional<SproutInkData> SproutInkData::fromPicture(const QImage& picture) {
    if (picture.isNull()) {
        return std::nullopt;
    }
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (rgba.isNull()) {
        return std::nullopt;
    }
    SproutInkData data;
    data.width = rgba.width();
    data.height = rgba.height();
    for (int y = 0; y < data.height; ++y) {
        const uchar* row = rgba.constScanLine(y);
        for (int x = 0; x < data.width; ++x) {
            const uchar* pixel = row + 4 * x;
            // Fully transparent pixels need no entry, because render starts from a transparent
            // bitmap.
            if (pixel[3] == 0) {
                continue;
            }
            const SproutStrokeTiming timing = sproutStrokeTiming(x, y);
            data.strokes[static_cast<std::size_t>(timing.stroke)].push_back(
                {4 * (y * data.width + x), pixel[0], pixel[1], pixel[2], pixel[3], timing.delay});
        }
    }
    return data;
}

std::optional<SproutInkData> SproutInkData::load(const QString& path) {
    QImageReader reader(path);
    return fromPicture(reader.read());
}

SproutInkFrame SproutInkData::render(SproutInkScene scene, double elapsedMs, bool reduceMotion) const {
    SproutInkFrame frame;
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    uchar* bytes = nullptr;
    if (!image.isNull()) {
        image.fill(0);
        bytes = image.bits();
    }
    const std::array<double, 3> starts = sproutStrokeStarts(scene);
    for (std::size_t s = 0; s < strokes.size(); ++s) {
        // This test must stay ahead of the reduceMotion case, where the local time is infinite
        // whatever the start, so an undrawn stroke would appear complete.
        if (starts[s] == infinity || strokes[s].empty()) {
            continue;
        }
        const double local = reduceMotion ? infinity : elapsedMs - starts[s];
        for (const PixelStroke& pixel : strokes[s]) {
            // At 647.5 ms, a pixel with delay 0 in a stroke that starts at 580 has m = 67.5 / 135
            // = 0.5. An infinite local time gives an infinite m, which is capped at 1 below.
            double m = (local - pixel.delay) / sproutPixelFadeMs;
            // Pixels still waiting for their delay count too, and so does a drawing without a
            // bitmap, so completion comes at the same time either way.
            if (m < 1) {
                frame.animating = true;
            }
            if (m > 0 && bytes != nullptr) {
                m = std::min(m, 1.0);
                uchar* out = bytes + pixel.pixelOffset;
                // Colour and alpha shrink by the same factor, which keeps the pixel validly
                // premultiplied.
                out[0] = static_cast<uchar>(pixel.r * m);
                out[1] = static_cast<uchar>(pixel.g * m);
                out[2] = static_cast<uchar>(pixel.b * m);
                out[3] = static_cast<uchar>(pixel.alpha * m);
            }
        }
    }
    if (bytes != nullptr) {
        frame.image = std::move(image);
    }
    return frame;
}

QString sproutPicturePath() {
    return u":/wrenfal/sprout.png"_s;
}

SproutInkCache::SproutInkCache(QString picturePath)
    : picturePath_(std::move(picturePath)) {}

std::shared_ptr<const SproutInkData> SproutInkCache::shared() {
    if (!loaded_) {
        loaded_ = true;
        if (std::optional<SproutInkData> data = SproutInkData::load(picturePath_)) {
            data_ = std::make_shared<const SproutInkData>(std::move(*data));
        }
    }
    // Callers share ownership, so the strokes outlive the cache while someone still holds them.
    return data_;
}

} // namespace wrenfal
