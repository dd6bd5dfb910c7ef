/*
 * Checks how a sprout picture is drawn in as three strokes: ground with stem, left leaf and right
 * leaf. Each visible pixel gets a stroke and a delay from its position, the scene gives the
 * strokes their start times, and a pixel fades in over 135 ms once start plus delay has passed.
 * The first tests use hand-made points and tiny pictures; the fixture then works on the
 * application's own picture, where a finished drawing must match it byte for byte.
 */
#include "paper/sprout_ink.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The expected delays follow from distances. Ground takes 0.85 ms per pixel away from x 352, so x
// 342 gives 8.5. The stem takes 160 ms plus 2.3 ms per pixel above y 580, so (350, 565) gives 160
// + 15 * 2.3 = 194.5.
TEST(SproutStrokeTiming, PlacesPixelsInStrokesWithTheirDelays) {
    struct Case {
        double x, y;
        int stroke;
        double delay;
        const char* why;
    };
    // A leaf's delay adds a distance from its midrib to one from its base. For (200, 300) the base
    // is (344, 415): 144 * 144 + 115 * 115 = 33961, whose root counts 2.6 ms per pixel. The right
    // leaf's numbers fit a base at (355, 363) and 2.7 ms per pixel. On the midrib the first term
    // is zero and drops out.
    const Case cases[] = {
        {350, 565, 0, 194.5, "on the ground's top edge but inside the stem's width: stem"},
        {342, 565, 0, 8.5, "ground left of the stem"},
        {362, 570, 0, 8.5, "ground right of the stem"},
        {343, 570, 0, 183, "stem's left edge inside the ground band"},
        {350, 580, 0, 1.7, "below the stem's foot everything is ground"},
        {352, 564, 0, 196.8, "stem just above the ground"},
        {200, 300, 1, 5.58 * 2.2 + std::sqrt(33961.0) * 2.6, "left leaf"},
        {70, 264, 1, std::sqrt(97877.0) * 2.6, "left leaf's tip, on its midrib"},
        {200, 220, 0, 988, "y 220 is outside the left leaf (strict)"},
        {300, 415, 0, 539.5, "y 415 is outside the left leaf (strict)"},
        {344, 400, 0, 574, "right of the left leaf's edge"},
        {450, 200, 2, 16.52 * 2 + std::sqrt(35594.0) * 2.7, "right leaf"},
        {359, 340, 2, std::sqrt(545.0) * 2.7, "right leaf's base, on its midrib"},
        {340, 300, 0, 804, "between the two leaves' edges: stem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const SproutStrokeTiming timing = sproutStrokeTiming(c.x, c.y);
        EXPECT_EQ(timing.stroke, c.stroke);
        EXPECT_NEAR(timing.delay, c.delay, 1e-9);
    }
}

TEST(SproutStrokeTiming, StrokeStartsPerScene) {
    struct Case {
        SproutInkScene scene;
        std::array<double, 3> starts;
    };
    // Minus infinity marks a stroke as long finished and plus infinity one that never begins, so
    // intro scene n draws stroke n from 0 over the strokes before it. Past the last stroke, as
    // with 3 and 7, everything is finished; at -1 nothing begins.
    const Case cases[] = {
        {SproutInkScene::logo(), {0, 580, 790}},        {SproutInkScene::intro(0), {0, inf, inf}},
        {SproutInkScene::intro(1), {-inf, 0, inf}},     {SproutInkScene::intro(2), {-inf, -inf, 0}},
        {SproutInkScene::intro(3), {-inf, -inf, -inf}}, {SproutInkScene::intro(7), {-inf, -inf, -inf}},
        {SproutInkScene::intro(-1), {inf, inf, inf}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sproutStrokeStarts(c.scene), c.starts)
            << static_cast<int>(c.scene.kind) << " " << c.scene.sceneIndex;
    }
}

TEST(SproutInkData, ReadsVisiblePixelsIntoStrokesInReadingOrder) {
    QImage picture(704, 704, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    picture.setPixel(352, 590, qRgba(10, 20, 30, 255));   // ground
    picture.setPixel(352, 450, qRgba(40, 50, 60, 255));   // stem
    picture.setPixel(200, 300, qRgba(200, 100, 50, 128)); // left leaf, half covered
    picture.setPixel(450, 200, qRgba(1, 2, 3, 255));      // right leaf
    picture.setPixel(10, 10, qRgba(90, 90, 90, 0));       // invisible

    const std::optional<SproutInkData> data = SproutInkData::fromPicture(picture);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->width, 704);
    EXPECT_EQ(data->height, 704);
    // Byte offset of a pixel at four bytes each with no row padding: (352, 450) gives 4 * (450 *
    // 704 + 352) = 1268608.
    const auto offset = [](int x, int y) {
        return 4 * (y * 704 + x);
    };
    using Pixel = SproutInkData::PixelStroke;
    // Colours are stored multiplied by their coverage, so 200, 100, 50 at alpha 128 come out near
    // 100, 50, 25.
    const QRgb half = qPremultiply(qRgba(200, 100, 50, 128));
    // The stem pixel was set second but comes first, since row 450 is read before row 590.
    // Comparing the whole list also shows that the invisible pixel was not added to it.
    const std::vector<Pixel> ground{
        {offset(352, 450), 40, 50, 60, 255, 130 * 2.3 + 160},
        {offset(352, 590), 10, 20, 30, 255, 0},
    };
    EXPECT_EQ(data->strokes[0], ground);
    ASSERT_EQ(data->strokes[1].size(), 1u);
    EXPECT_EQ(data->strokes[1][0].pixelOffset, offset(200, 300));
    EXPECT_EQ(data->strokes[1][0].r, qRed(half));
    EXPECT_EQ(data->strokes[1][0].g, qGreen(half));
    EXPECT_EQ(data->strokes[1][0].b, qBlue(half));
    EXPECT_EQ(data->strokes[1][0].alpha, 128);
    ASSERT_EQ(data->strokes[2].size(), 1u);
    EXPECT_EQ(data->strokes[2][0].pixelOffset, offset(450, 200));
}

TEST(SproutInkData, MissingOrBrokenPictureGivesNoData) {
    EXPECT_FALSE(SproutInkData::load(u"/nonexistent/sprout.png"_s));
    QTemporaryDir dir;
    const QString broken = dir.filePath(u"sprout.png"_s);
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A PNG signature with no valid chunk after it, so the file opens and fails in decoding.
    file.write("\x89PNG\r\n\x1a\nnot really");
    file.close();
    EXPECT_FALSE(SproutInkData::load(broken));

    SproutInkCache cache(u"/nonexistent/sprout.png"_s);
    EXPECT_EQ(cache.shared(), nullptr);
    EXPECT_EQ(cache.shared(), nullptr);
}

TEST(SproutInkData, EachPixelFadesInOver135Milliseconds) {
    // One pixel in a 2 by 1 picture: offset 4 is the right-hand one, and it begins 10 ms after a
    // stroke that starts at 0.
    SproutInkData data{2, 1, {{{{4, 201, 101, 51, 255, 10}}, {}, {}}}};
    struct Case {
        double elapsedMs;
        std::array<uchar, 4> pixel;
        bool animating;
    };
    // With m = (elapsed - 10) / 135, 77.5 ms gives 67.5 / 135 = 0.5, and 201 * 0.5 = 100.5 is cut
    // to 100. At 144 ms m is 134 / 135, so alpha is 253.1, cut to 253.
    const Case cases[] = {
        {0, {0, 0, 0, 0}, true},           {10, {0, 0, 0, 0}, true}, // m = 0 stays transparent
        {77.5, {100, 50, 25, 127}, true},                            // m = 0.5, truncated
        {144, {199, 100, 50, 253}, true},                            // m just below 1
        {145, {201, 101, 51, 255}, false},                           // m = 1: complete
        {1e6, {201, 101, 51, 255}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsedMs);
        const SproutInkFrame frame = data.render(SproutInkScene::logo(), c.elapsedMs, false);
        ASSERT_TRUE(frame.image);
        EXPECT_EQ(frame.image->format(), QImage::Format_RGBA8888_Premultiplied);
        const uchar* bytes = frame.image->constBits();
        EXPECT_EQ((std::array<uchar, 4>{bytes[4], bytes[5], bytes[6], bytes[7]}), c.pixel);
        EXPECT_EQ((std::array<uchar, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::array<uchar, 4>{}));
        EXPECT_EQ(frame.animating, c.animating);
    }
}

TEST(SproutInkData, WithoutABitmapTheFlagIsStillReported) {
    // A zero-sized picture gives no image, but its pixels' timing still counts.
    SproutInkData data{0, 0, {{{{0, 1, 1, 1, 1, 50}}, {}, {}}}};
    const SproutInkFrame early = data.render(SproutInkScene::logo(), 0, false);
    EXPECT_FALSE(early.image);
    EXPECT_TRUE(early.animating);
    // The pixel is complete at 50 + 135 = 185 ms, well before 500.
    EXPECT_FALSE(data.render(SproutInkScene::logo(), 500, false).animating);
    // With no pixels at all nothing animates.
    const SproutInkData empty{4, 4, {}};
    EXPECT_FALSE(empty.render(SproutInkScene::logo(), 0, false).animating);
}

// The committed picture, as the application carries it.
class SproutPicture : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use both members
    // unchecked. The picture is converted to the format of rendered frames, which lets their bytes
    // be compared directly.
    void SetUp() override {
        picture = QImage(sproutPicturePath()).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        ASSERT_FALSE(picture.isNull());
        std::optional<SproutInkData> loaded = SproutInkData::load(sproutPicturePath());
        ASSERT_TRUE(loaded);
        data = std::move(*loaded);
    }

    // Bytes of `frame` equal the picture's at every pixel of the given strokes and are zero elsewhere.
    void expectStrokesDrawn(const QImage& frame, std::array<bool, 3> drawn) const {
        // Equal sizes are required first, because memcmp below reads as many bytes from the frame
        // as the picture has.
        ASSERT_EQ(frame.sizeInBytes(), picture.sizeInBytes());
        std::vector<uchar> expected(static_cast<std::size_t>(picture.sizeInBytes()), 0);
        for (std::size_t s = 0; s < 3; ++s) {
            if (!drawn[s]) {
                continue;
            }
            for (const auto& pixel : data.strokes[s]) {
                std::memcpy(expected.data() + pixel.pixelOffset, picture.constBits() + pixel.pixelOffset, 4);
            }
        }
        EXPECT_EQ(std::memcmp(expected.data(), frame.constBits(), expected.size()), 0);
    }

    // Moment when the last pixel is complete: the largest sum of stroke start, delay and fade. A
    // left-leaf pixel at (70, 264), for example, would end at 580 + 813.4 + 135 = 1528.4 ms.
    double logoEndMs() const {
        const std::array<double, 3> starts = sproutStrokeStarts(SproutInkScene::logo());
        double end = 0;
        for (std::size_t s = 0; s < 3; ++s) {
            for (const auto& pixel : data.strokes[s]) {
                end = std::max(end, starts[s] + pixel.delay + sproutPixelFadeMs);
            }
        }
        return end;
    }

    QImage picture;
    SproutInkData data;
};

TEST_F(SproutPicture, IsWhatTheCommittedGeneratorDraws) {
    QTemporaryDir dir;
    const QString out = dir.filePath(u"sprout.png"_s);
    QProcess generator;
    generator.start(QStringLiteral(WRENFAL_GEN_SPROUT), {out});
    ASSERT_TRUE(generator.waitForFinished(60000));
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
    // QImage's comparison also takes the format into account, so each decoded file is converted to
    // the fixture's format.
    const QImage generated = QImage(out).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(generated, picture) << "resources/sprout.png is out of date: rebuild it with the generator";
    // Ties the file on disk to the picture the application carries; with the check above, all
    // three copies agree.
    EXPECT_EQ(
        QImage(QStringLiteral(WRENFAL_SPROUT_PNG)).convertToFormat(QImage::Format_RGBA8888_Premultiplied),
        picture);
}

TEST_F(SproutPicture, ShapesSitWhereTheStrokeTimingExpectsThem) {
    EXPECT_EQ(data.width, 704);
    EXPECT_EQ(data.height, 704);
    for (const auto& stroke : data.strokes) {
        EXPECT_GT(stroke.size(), 2000u);
    }
    // Undoes the offset: 1268608 / 4 = 317152, which is 450 rows of 704 and a remainder of 352.
    const auto xOf = [&](const SproutInkData::PixelStroke& p) {
        return (p.pixelOffset / 4) % data.width;
    };
    const auto yOf = [&](const SproutInkData::PixelStroke& p) {
        return (p.pixelOffset / 4) / data.width;
    };

    // Stroke 0 is ground (y >= 565) or stem, which stays close to x 343-361 all the way up.
    int groundLeft = data.width;
    int groundRight = 0;
    int stemTop = data.height;
    for (const auto& p : data.strokes[0]) {
        if (yOf(p) >= 565) {
            groundLeft = std::min(groundLeft, xOf(p));
            groundRight = std::max(groundRight, xOf(p));
        } else {
            EXPECT_GE(xOf(p), 336) << xOf(p) << "," << yOf(p);
            EXPECT_LE(xOf(p), 368) << xOf(p) << "," << yOf(p);
            // Rows count downwards, so the stem's top is the smallest y.
            stemTop = std::min(stemTop, yOf(p));
        }
    }
    EXPECT_LT(groundLeft, 200);
    EXPECT_GT(groundRight, 500);
    // The stem reaches the right leaf's base (a sliver of that leaf's inner edge is timed with the stem).
    EXPECT_GT(stemTop, 330);
    EXPECT_LT(stemTop, 363);

    // The left leaf reaches out to its tip near x 70; the right leaf up to its tip near y 128.
    int leftTip = data.width;
    for (const auto& p : data.strokes[1]) {
        leftTip = std::min(leftTip, xOf(p));
    }
    EXPECT_LT(leftTip, 90);
    int rightTop = data.height;
    int rightReach = 0;
    for (const auto& p : data.strokes[2]) {
        rightTop = std::min(rightTop, yOf(p));
        rightReach = std::max(rightReach, xOf(p));
    }
    EXPECT_LT(rightTop, 140);
    EXPECT_GT(rightReach, 500);
}

TEST_F(SproutPicture, LogoAtZeroIsBlankAndAnimating) {
    const SproutInkFrame frame = data.render(SproutInkScene::logo(), 0, false);
    ASSERT_TRUE(frame.image);
    EXPECT_TRUE(frame.animating);
    expectStrokesDrawn(*frame.image, {false, false, false});
}

TEST_F(SproutPicture, CompleteDrawingsEqualThePicture) {
    struct Case {
        const char* name;
        SproutInkScene scene;
        double elapsedMs;
        bool reduceMotion;
    };
    const double end = logoEndMs();
    // The logo takes a little under two seconds with this picture.
    EXPECT_GT(end, 1500);
    EXPECT_LT(end, 2200);
    // The extra 0.01 ms keeps rounding from leaving the last pixel just short of complete.
    // intro(3) needs no time at all, as its strokes all start at minus infinity.
    const Case cases[] = {
        {"logo just past its end", SproutInkScene::logo(), end + 0.01, false},
        {"last intro scene at 0 ms", SproutInkScene::intro(3), 0, false},
        {"reduce motion at 0 ms", SproutInkScene::logo(), 0, true},
        {"reduce motion on the last leaf", SproutInkScene::intro(2), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SproutInkFrame frame = data.render(c.scene, c.elapsedMs, c.reduceMotion);
        ASSERT_TRUE(frame.image);
        EXPECT_FALSE(frame.animating);
        expectStrokesDrawn(*frame.image, {true, true, true});
    }
    EXPECT_TRUE(data.render(SproutInkScene::logo(), end - 1, false).animating);
}

TEST_F(SproutPicture, IntroScenesDrawOneMoreStrokeEach) {
    const SproutInkFrame second = data.render(SproutInkScene::intro(1), 0, false);
    ASSERT_TRUE(second.image);
    EXPECT_TRUE(second.animating);
    expectStrokesDrawn(*second.image, {true, false, false});

    // Strokes that never begin don't count as animating, or this scene would never finish.
    const SproutInkFrame first = data.render(SproutInkScene::intro(0), 1e6, false);
    EXPECT_FALSE(first.animating);
    expectStrokesDrawn(*first.image, {true, false, false});

    // Reduced motion completes the strokes a scene has, but does not bring in those it never
    // starts.
    const SproutInkFrame none = data.render(SproutInkScene::intro(-1), 1e6, true);
    EXPECT_FALSE(none.animating);
    expectStrokesDrawn(*none.image, {false, false, false});
}

TEST_F(SproutPicture, InkOnlyEverGathers) {
    // At every pixel, coverage never falls as the logo plays.
    std::vector<uchar> previous(static_cast<std::size_t>(picture.sizeInBytes()), 0);
    int regressions = 0;
    // The bound lies one step past the end, so the last frame sampled comes after the drawing is
    // complete.
    for (double t = 0; t <= logoEndMs() + 50; t += 50) {
        const SproutInkFrame frame = data.render(SproutInkScene::logo(), t, false);
        ASSERT_TRUE(frame.image);
        const uchar* bytes = frame.image->constBits();
        // Byte 3 of each four is alpha. Drops are counted and checked once at the end rather than
        // with an assertion for each of the 495616 pixels per frame.
        for (std::size_t i = 3; i < previous.size(); i += 4) {
            regressions += bytes[i] < previous[i];
            previous[i] = bytes[i];
        }
    }
    EXPECT_EQ(regressions, 0);
}

TEST_F(SproutPicture, CacheLoadsTheApplicationsPictureOnce) {
    SproutInkCache cache;
    const std::shared_ptr<const SproutInkData> first = cache.shared();
    ASSERT_NE(first, nullptr);
    // The same pointer shows that nothing was loaded again; the next line compares its content
    // with the fixture's separately loaded data.
    EXPECT_EQ(cache.shared(), first);
    EXPECT_EQ(*first, data);
}

} // namespace
} // namespace wrenfal
