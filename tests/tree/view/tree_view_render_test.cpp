#include "paper/paper_theme.h"
#include "render_support.h"
#include "tree_view_fixture.h"

#include <QString>
#include <cmath>
#include <gtest/gtest.h>

namespace wrenfal {
namespace {

// The darkest pixel within `rect`, by its largest channel distance from the paper.
int darkestDistance(const QImage& image, const QRect& rect) {
    int darkest = 0;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            darkest = std::max(darkest, colourDistance(image.pixel(x, y), PaperTheme::paper.rgb()));
        }
    }
    return darkest;
}

QRect sproutSquare(QSize size) {
    QRect square(0, 0, static_cast<int>(sproutSide), static_cast<int>(sproutSide));
    square.moveCenter(QRect(QPoint(), size).center());
    return square;
}

class TreeViewRender : public ::testing::TestWithParam<QSize> {
protected:
    TreeViewRender()
        : h(GetParam()) {}

    QString name(const char* what) const {
        return QStringLiteral("tree_%1_%2x%3")
            .arg(QLatin1StringView(what))
            .arg(GetParam().width())
            .arg(GetParam().height());
    }

    QImage render(const char* what) {
        QImage image = renderOnPaper(*h.view);
        keepRender(image, name(what));
        return image;
    }

    QRect labelBox(const std::string& id) const {
        const QPoint centre = h.labelCentre(id);
        const PlacedTreeNode& node = h.placed(id);
        const double fit = h.view->scene().layout.fit;
        QRect box(0, 0, static_cast<int>(node.width * fit), static_cast<int>(node.height * fit));
        box.moveCenter(centre);
        return box;
    }

    TreeViewHarness h;
};

TEST_P(TreeViewRender, AnEmptyTreeShowsOnlyTheSprout) {
    h.view->setInputs({});
    h.view->show();
    const QImage image = render("empty");
    const QRect square = sproutSquare(GetParam());
    EXPECT_GT(inkedPixels(image, square, 40), 200);
    EXPECT_EQ(inkedPixels(image, image.rect(), 8) - inkedPixels(image, square, 8), 0)
        << "nothing outside the sprout";
}

TEST_P(TreeViewRender, TheFirstTreeFadesTheSproutInThenOutAsItGrows_WithManualClock) {
    h.view->show();
    const QRect square = sproutSquare(GetParam());
    // The first conversation ended: a whole growth of an empty tree fades the sprout in over 280 ms.
    h.view->setInputs({.growth = h.growthAtNow(true)});
    const int full = inkedPixels(renderOnPaper(*h.view), square, 0);
    EXPECT_EQ(full, 0) << "the sprout starts invisible";
    h.clock.advance(140);
    const int darkHalf = darkestDistance(render("sprout_fading_in"), square);
    h.clock.advance(1000);
    const int darkFull = darkestDistance(renderOnPaper(*h.view), square);
    EXPECT_NEAR(darkHalf, darkFull / 2, darkFull / 8 + 2);
    EXPECT_FALSE(h.view->isGrowing());

    // Its review brings the first tree: the sprout fades out as the tree morphs in.
    std::vector<TreeNode> garden = sampleGarden();
    std::set<std::string> ids;
    for (const TreeNode& node : garden) {
        ids.insert(node.id);
    }
    TreeGrowth growth = h.growthAtNow(false, {}, ids);
    growth.calls = {"c1"};
    h.view->setInputs({.nodes = garden, .growth = growth});
    EXPECT_NEAR(h.view->moment().sproutOpacity, 1, 1e-9);
    // The morph waits 1300 ms for the conversation's point and lasts 600 ms.
    h.clock.advance(1300 + 150);
    const TreeMoment fading = h.view->moment();
    EXPECT_GT(fading.sproutOpacity, 0.1);
    EXPECT_LT(fading.sproutOpacity, 0.9);
    render("sprout_fading_out");
    h.clock.advance(600);
    EXPECT_EQ(h.view->moment().sproutOpacity, 0);
    h.clock.advance(500);
    render("first_growth_midway");
    while (h.view->isGrowing() && h.clock.framesDelivered < 2000) {
        h.clock.advance(1000.0 / 60);
    }
    const QImage grown = render("first_growth_done");
    EXPECT_GT(inkedPixels(grown, labelBox("r1a"), 60), 10) << "the deepest label is drawn at the end";
}

TEST_P(TreeViewRender, AHighlightUnderlinesItsLabelsAndDimsTheRest) {
    h.view->setInputs({.nodes = sampleGarden(), .highlightedConversation = "c3"});
    h.view->show();
    const QImage image = render("highlight");
    const int ink = colourDistance(PaperTheme::ink.rgb(), PaperTheme::paper.rgb());
    const int unrelated = colourDistance(PaperTheme::unrelatedText.rgb(), PaperTheme::paper.rgb());
    // "w4" is from the highlighted conversation; "w1" and the topic "work" are not.
    EXPECT_GT(darkestDistance(image, labelBox("w4")), unrelated + 20);
    EXPECT_LE(darkestDistance(image, labelBox("w1")), unrelated + 2);
    EXPECT_LE(darkestDistance(image, labelBox("work")), unrelated + 2);

    // The underline: a row under the text inked across most of the line.
    const QRect box = labelBox("w4");
    int longestRun = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        int run = 0;
        for (int x = box.left(); x <= box.right(); ++x) {
            // A thin underline at a small fit is antialiased to grey.
            run = colourDistance(image.pixel(x, y), PaperTheme::paper.rgb()) > ink / 8 ? run + 1 : 0;
            longestRun = std::max(longestRun, run);
        }
    }
    EXPECT_GT(longestRun, box.width() / 3);

    // A dimmed branch is drawn at 30 % ink: the leaf of "w1" is no darker than that.
    const PlacedTreeNode& dimmed = h.placed("w1");
    const double fit = h.view->scene().layout.fit;
    const QRectF leaf = TreeRenderer::leafTargetRect(fit, dimmed);
    EXPECT_LE(darkestDistance(image, leaf.toAlignedRect()), ink * 0.3 + 3);
    EXPECT_GT(darkestDistance(image, TreeRenderer::leafTargetRect(fit, h.placed("w4")).toAlignedRect()),
              ink * 0.8);
}

TEST_P(TreeViewRender, ABranchStraightAboveItsForkBendsLikeAnS) {
    h.view->setInputs({.nodes = sampleGarden()});
    h.view->show();
    const QImage image = render("s_bend");
    const PlacedTreeNode& lone = h.placed("m1");
    ASSERT_NEAR(lone.centerX, lone.parentX, 1e-6);
    const double fit = h.view->scene().layout.fit;
    // Ink at a quarter of the way up leans right of the straight line, at three quarters left.
    const auto inkSide = [&](double fraction) {
        const int y = static_cast<int>(std::lround((lone.forkY + (lone.tipY - lone.forkY) * fraction) * fit));
        const int x = static_cast<int>(std::lround(lone.centerX * fit));
        const int reach = static_cast<int>(std::ceil(6 * fit)) + 1;
        int left = 0;
        int right = 0;
        for (int dx = 1; dx <= reach; ++dx) {
            left += colourDistance(image.pixel(x - dx, y), PaperTheme::paper.rgb());
            right += colourDistance(image.pixel(x + dx, y), PaperTheme::paper.rgb());
        }
        return right - left;
    };
    EXPECT_GT(inkSide(0.25), 0);
    EXPECT_LT(inkSide(0.75), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TreeViewRender, ::testing::Values(QSize(540, 780), QSize(1000, 800)),
                         [](const ::testing::TestParamInfo<QSize>& size) {
                             return std::to_string(size.param.width()) + "x" +
                                    std::to_string(size.param.height());
                         });

} // namespace
} // namespace wrenfal
