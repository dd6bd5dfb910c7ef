#pragma once

// The sprout emblem drawn as if with ink: the picture's visible pixels grouped into three strokes
// (ground and stem, left leaf, right leaf), each pixel timed by where it sits, and any moment of the
// drawing rendered into a bitmap.

#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace wrenfal {

// Which part of the drawing a scene animates: the whole emblem as the logo, or one stroke per intro scene.
struct SproutInkScene {
    enum class Kind { logo, intro };

    Kind kind = Kind::logo;
    int sceneIndex = 0; // intro only

    static constexpr SproutInkScene logo() { return {Kind::logo, 0}; }
    static constexpr SproutInkScene intro(int sceneIndex) { return {Kind::intro, sceneIndex}; }

    bool operator==(const SproutInkScene&) const = default;
};

// Each pixel fades in over this many milliseconds from its delay.
inline constexpr double sproutPixelFadeMs = 135;

struct SproutStrokeTiming {
    int stroke = 0;   // 0 ground and stem, 1 left leaf, 2 right leaf
    double delay = 0; // milliseconds after the stroke's start

    bool operator==(const SproutStrokeTiming&) const = default;
};

// Stroke and delay of the pixel at column x, row y (from the top) of the sprout picture.
SproutStrokeTiming sproutStrokeTiming(double x, double y);

// When each stroke starts, in milliseconds after the animation starts: +infinity is not drawn,
// -infinity is already complete.
std::array<double, 3> sproutStrokeStarts(SproutInkScene scene);

// One moment of the drawing: the image (absent when it could not be made) and whether it still animates.
struct SproutInkFrame {
    std::optional<QImage> image;
    bool animating = false;
};

// The picture's visible pixels as timed strokes. Immutable once loaded; the application shares one.
struct SproutInkData {
    struct PixelStroke {
        int pixelOffset = 0; // byte offset in the bitmap: 4 * (y * width + x)
        std::uint8_t r = 0;  // premultiplied colour as read from the picture
        std::uint8_t g = 0;
        std::uint8_t b = 0;
        std::uint8_t alpha = 0;
        double delay = 0;

        bool operator==(const PixelStroke&) const = default;
    };

    int width = 0;
    int height = 0;
    std::array<std::vector<PixelStroke>, 3> strokes; // each in reading order

    // Absent when the picture is null.
    static std::optional<SproutInkData> fromPicture(const QImage& picture);
    // Absent when the file is missing or cannot be decoded.
    static std::optional<SproutInkData> load(const QString& path);

    // The drawing `elapsedMs` after the animation started; with reduceMotion every drawn stroke is complete.
    // The image is RGBA, 8 bits per channel, premultiplied alpha last.
    SproutInkFrame render(SproutInkScene scene, double elapsedMs, bool reduceMotion) const;

    bool operator==(const SproutInkData&) const = default;
};

// The sprout picture compiled into the application.
QString sproutPicturePath();

// The application's one copy of the sprout's strokes, read from the picture on first use.
class SproutInkCache {
public:
    explicit SproutInkCache(QString picturePath = sproutPicturePath());

    // Null when the picture cannot be loaded (then it is not tried again).
    std::shared_ptr<const SproutInkData> shared();

private:
    QString picturePath_;
    bool loaded_ = false;
    std::shared_ptr<const SproutInkData> data_;
};

} // namespace wrenfal
