/*
 * Checks that a tree painted from a held picture has the same pixels as one drawn afresh, and that
 * the picture is replaced or let go when it no longer fits. The first test works below the view:
 * it builds a scene, draws it once directly and twice through a still picture, and compares the
 * images. The others drive a whole view through the harness, sending events or new inputs and then
 * painting it. Compared images come from the same helpers, so the paper behind them is never the
 * cause of a difference.
 */
#include "paper/sprout_ink.h"
#include "paper/sprout_view.h"
#include "render_support.h"
#include "tree/view/label_measure.h"
#include "tree/view/tree_still_picture.h"
#include "tree_view_fixture.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wrenfal {
namespace {

// Takes the size in points and allocates size times ratio pixels: 540 by 780 at ratio 2 is 1080 by
// 1560. Setting the ratio on the image lets a painter go on working in points. The fill is
// required, since a new QImage holds uninitialised memory.
QImage paperImage(QSize size, qreal ratio) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(PaperTheme::paper);
    return image;
}

int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        // A count is never negative, so images of different sizes fail a check for 0, and the
        // loops below never read outside the smaller one.
        return -1;
    }
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return differing;
}

// The widget painted over paper at `ratio` device pixels per point.
QImage widgetOnPaper(QWidget& widget, qreal ratio) {
    QImage image = paperImage(widget.size(), ratio);
    QPainter painter(&image);
    // Passing DrawChildren alone leaves out the window background that render draws by default, so
    // the paper stays visible behind the widget.
    widget.render(&painter, {}, {}, QWidget::DrawChildren);
    painter.end();
    return image;
}

// The picture drawn through a painter on paper, as the view's paint does.
QImage drawnOnPaper(QSize size, qreal ratio, const std::function<void(QPainter&)>& draw) {
    QImage image = paperImage(size, ratio);
    QPainter painter(&image);
    draw(painter);
    // Painting ends before the image is returned, so no painter is active on it when the caller
    // gets it.
    painter.end();
    return image;
}

TEST(TreeStillPicture, TheKeptPictureIsPixelForPixelADirectDraw) {
    const struct Case {
        const char* name;
        QSize size;
        qreal ratio;
        std::vector<TreeNode> nodes;
        std::optional<std::string> highlighted;
        std::vector<std::string> underlined; // as the pointer and keyboard focus mark them
        double zoom;
    } cases[] = {
        {"plain", {540, 780}, 1, sampleGarden(), std::nullopt, {}, 1},
        {"plain, wide", {1000, 800}, 1, sampleGarden(), std::nullopt, {}, 1},
        {"highlighted and dimmed", {540, 780}, 1, sampleGarden(), "c3", {}, 1},
        {"hovered and focused labels", {1000, 800}, 1, sampleGarden(), std::nullopt, {"w1", "h2"}, 1},
        {"a hovered label in a highlight", {540, 780}, 1, sampleGarden(), "c2", {"f1"}, 1},
        {"zoomed and panned", {540, 780}, 1, sampleGarden(), "c1", {"w3"}, 2.5},
        {"the sprout of an empty tree", {540, 780}, 1, {}, std::nullopt, {}, 1},
        {"ratio 2", {540, 780}, 2, sampleGarden(), "c3", {"w1"}, 1},
        {"ratio 2, wide and zoomed", {1000, 800}, 2, sampleGarden(), std::nullopt, {"r1a"}, 1.7},
        {"the sprout at ratio 2", {1000, 800}, 2, {}, std::nullopt, {}, 1},
    };
    for (const Case& c : cases) {
        // Both caches are new for each case, so no measured or laid out text carries over from an
        // earlier one. The scene gets the measuring cache by reference through std::ref, so the
        // cache must stay alive while it is in use.
        LabelMeasureCache measure(measureLabelText);
        LabelTextCache texts;
        const TreeScene scene = TreeScene::make({std::make_shared<const std::vector<TreeNode>>(c.nodes),
                                                 "root", c.highlighted, QSizeF(c.size), nullptr},
                                                std::ref(measure), texts);
        const TreeMoment moment = TreeMoment::at(scene, 0);
        TreePanZoom panZoom(TreeZoomLimits{QSizeF(c.size), scene.layout.fit});
        // The anchor lies off the centre, at (162, 468) in a view of 540 by 780, so a zoom above 1
        // shifts the tree as well as enlarging it. With a zoom of 1 the tree stays where it is.
        panZoom.zoom(c.zoom, QPointF(c.size.width() * 0.3, c.size.height() * 0.6));
        TreeViewState view{&panZoom, {}};
        for (const std::string& id : c.underlined) {
            const auto& nodes = scene.layout.nodes;
            const auto found = std::find_if(nodes.begin(), nodes.end(),
                                            [&](const PlacedTreeNode& p) { return p.node->id == id; });
            // Stops the whole test when a case names an id that is not in the layout, before the
            // end iterator would be dereferenced below.
            ASSERT_NE(found, nodes.end()) << c.name;
            // The style comes from the same node and layout as the scene, which gives the
            // underlined text its font size and wrap width. The pointer stored from it does not
            // own the text, so the cache is declared outside this loop and lives past the last
            // draw.
            const LabelStyle style = labelStyle(*found->node, scene.layout.compact, scene.narrowViewport());
            view.underlined.push_back(
                {id, texts.text(found->node->title, style.fontSize, style.wrapWidth, true).get()});
        }
        // Prepared once for the ratio of the case and handed to the direct and the kept draws
        // alike, so the sprout itself cannot make them differ.
        const QImage sprout = scaledForSquare(QImage(sproutPicturePath()), sproutSide, c.ratio);

        const QImage direct = drawnOnPaper(
            c.size, c.ratio, [&](QPainter& painter) { TreeRenderer::draw(painter, moment, view, sprout); });
        // Declared outside the lambda, which captures it by reference: the first call finds it
        // empty and fills it, and the second can paint from what the first left.
        TreeStillPicture still;
        const auto kept = [&] {
            return drawnOnPaper(c.size, c.ratio, [&](QPainter& painter) {
                still.draw(painter, moment, view, sprout, 1, false);
            });
        };
        const QImage filling = kept();
        const QImage shown = kept();
        // Each paint is compared with the direct draw and not with the other, because a fault
        // common to filling and reusing would be invisible between the two.
        EXPECT_EQ(differingPixels(filling, direct), 0) << c.name << ": the paint that fills the picture";
        EXPECT_EQ(differingPixels(shown, direct), 0) << c.name << ": a paint from the kept picture";
        keepRender(shown,
                   QStringLiteral("tree_still_%1").arg(QString::fromLatin1(c.name).replace(u' ', u'_')));
    }
}

void wheel(QWidget& view, QPoint at, QPoint pixelDelta, Qt::KeyboardModifiers modifiers) {
    // The angle delta stays empty, so the view has only the pixel delta to go by.
    QWheelEvent event(at, view.mapToGlobal(at), pixelDelta, {}, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(&view, &event);
}

// Sent straight to the view: the platform drops a move to where the pointer already is.
void mouse(QWidget& view, QEvent::Type type, QPoint at, Qt::MouseButtons buttons = Qt::NoButton) {
    // In Qt a move names no button as its cause, while a press or release does. The buttons
    // argument is what is still held after the event, which is why a release is sent with none.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, view.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}

// Each change a paint must show: a view that painted before the change paints what a view that only saw the
// change paints, and that is not what it painted before. A stale picture fails the first check.
TEST(TreeStillPicture, EveryChangeShowsOnTheNextPaint) {
    const QPoint middle(270, 390);
    std::vector<TreeNode> retitled = sampleGarden();
    for (TreeNode& node : retitled) {
        // Only the titles change; ids, parents and conversations stay. The picture therefore has
        // to be renewed for text alone, as when "w2" becomes "Title of w2".
        node.title = "Title of " + node.id;
    }
    const struct Case {
        const char* name;
        // Brings the view to the state before the change and runs for both views compared. Either
        // function may be left empty, and the ratio applies only to the last paint, so the device
        // pixel ratio case needs neither.
        std::function<void(TreeViewHarness&)> prepare;
        std::function<void(TreeViewHarness&)> change;
        qreal ratio = 1;
    } cases[] = {
        {"zoom",
         {},
         [&](TreeViewHarness& t) {
             wheel(*t.view, middle, {0, 60}, Qt::ControlModifier);
         }},
        {"pan once zoomed",
         [&](TreeViewHarness& t) {
             // Zooming comes first because a wheel without Ctrl pans nothing at scale 1, and the
             // change would then leave the paint as it was.
             wheel(*t.view, middle, {0, 60}, Qt::ControlModifier);
         },
         [&](TreeViewHarness& t) {
             wheel(*t.view, middle, {-30, -50}, Qt::NoModifier);
         }},
        {"drag once zoomed",
         [&](TreeViewHarness& t) {
             wheel(*t.view, middle, {0, 60}, Qt::ControlModifier);
         },
         [&](TreeViewHarness& t) {
             mouse(*t.view, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton);
             // The pointer travels 40 points across and 50 down, far more than the wobble under 4
             // points that still counts as a click.
             mouse(*t.view, QEvent::MouseMove, {60, 70}, Qt::LeftButton);
             mouse(*t.view, QEvent::MouseButtonRelease, {60, 70});
         }},
        {"hover",
         {},
         [&](TreeViewHarness& t) {
             mouse(*t.view, QEvent::MouseMove, t.labelCentre("w2"));
         }},
        {"hover ends", [&](TreeViewHarness& t) { mouse(*t.view, QEvent::MouseMove, t.labelCentre("w2")); },
         [&](TreeViewHarness& t) {
             mouse(*t.view, QEvent::MouseMove, {2, 2});
         }},
        {"keyboard focus",
         {},
         [&](TreeViewHarness& t) {
             // The event goes directly to the view with the Tab reason, so the case does not
             // depend on the platform giving the window focus.
             QFocusEvent tab(QEvent::FocusIn, Qt::TabFocusReason);
             QApplication::sendEvent(t.view.get(), &tab);
         }},
        {"highlight",
         {},
         [&](TreeViewHarness& t) {
             t.view->setInputs({.nodes = sampleGarden(), .highlightedConversation = "c3"});
         }},
        {"titles in another language",
         {},
         [&](TreeViewHarness& t) {
             t.view->setInputs({.nodes = retitled});
         }},
        {"resize",
         {},
         [&](TreeViewHarness& t) {
             t.view->resize(1000, 800);
         }},
        {"device pixel ratio", {}, {}, 2},
    };
    // One view at a time: the pointer and the keyboard focus go to a single window.
    const auto run = [](const Case& c, std::optional<QImage>* before) {
        TreeViewHarness t;
        t.view->setInputs({.nodes = sampleGarden()});
        t.view->show();
        // Calling an empty std::function throws, so the optional steps are tested before they are
        // called.
        if (c.prepare) {
            c.prepare(t);
        }
        if (before != nullptr) {
            *before = widgetOnPaper(*t.view, 1);
            // Makes sure there is a picture that could go stale. Without one, the case would only
            // compare two fresh draws.
            EXPECT_TRUE(t.view->stillPicture().isHeld()) << c.name;
        }
        if (c.change) {
            c.change(t);
        }
        return widgetOnPaper(*t.view, c.ratio);
    };
    for (const Case& c : cases) {
        std::optional<QImage> before;
        const QImage after = run(c, &before);
        // The second run makes a view that never painted before the change. The first view is
        // already destroyed by then, since the harness is local to the lambda.
        EXPECT_EQ(differingPixels(after, run(c, nullptr)), 0) << c.name;
        EXPECT_NE(after, *before) << c.name << ": the change shows";
    }
}

TEST(TreeStillPicture, AHiddenViewLetsItsPictureGo) {
    TreeViewHarness h;
    h.view->setInputs({.nodes = sampleGarden()});
    h.view->show();
    renderOnPaper(*h.view);
    // Shows that the paint left a picture, so the check after hide proves that it was released and
    // not that it never existed.
    EXPECT_TRUE(h.view->stillPicture().isHeld());
    h.view->hide();
    EXPECT_FALSE(h.view->stillPicture().isHeld());
}

TEST(TreeStillPicture, AGrowingTreeKeepsNoPicture_WithManualClock) {
    TreeViewHarness h;
    h.view->setInputs({.nodes = sampleGarden()});
    h.view->show();
    renderOnPaper(*h.view);
    // The view already holds a picture from the paint above, so the check further down shows that
    // painting during a growth does not keep the old one. The growth starts at the present clock
    // time, which puts the next paint 300 ms into it.
    h.view->setInputs({.nodes = sampleGarden(), .growth = h.growthAtNow(true)});
    h.clock.advance(300);
    ASSERT_TRUE(h.view->isGrowing());
    const QImage midway = renderOnPaper(*h.view);
    EXPECT_FALSE(h.view->stillPicture().isHeld());
    h.clock.advance(300);
    EXPECT_NE(renderOnPaper(*h.view), midway) << "each frame of the growth is drawn anew";
}

} // namespace
} // namespace wrenfal
