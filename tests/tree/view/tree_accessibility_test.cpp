/*
 * Checks that the labels of the tree view can be reached by assistive tools and by keyboard:
 * exposed as accessible buttons, walked with Tab and the arrows, and opened by a press, Return or
 * Space. The tests each build a TreeWindow, which puts the view between two buttons and shows the
 * sample garden. Keys go to whichever widget holds the focus, so entering and leaving the tree
 * runs through Qt's own focus chain. Results are read back from the accessible interface, the
 * view's focused node and the harness's record of opened nodes.
 */
#include "tree_view_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <set>

namespace wrenfal {
namespace {

// The garden between two buttons, so Tab has somewhere to come from and to go on to.
struct TreeWindow {
    // Declared before h, so destroyed after it: the view is gone and has left its parent by the
    // time the window deletes its remaining children. In the other order the window would delete
    // the view while h still holds it.
    QWidget window;
    QPushButton* before = new QPushButton(QStringLiteral("before"), &window);
    QPushButton* after = nullptr;
    TreeViewHarness h;

    TreeWindow() {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(before);
        h.view->setParent(&window);
        layout->addWidget(h.view.get());
        // Made once the view has joined the window, because Qt's default Tab order follows the
        // order in which widgets join: before, view, after.
        after = new QPushButton(QStringLiteral("after"), &window);
        layout->addWidget(after);
        h.view->setInputs({.nodes = sampleGarden()});
        window.resize(540, 860);
        window.show();
        // Without an active window there is no focus widget, and both key() and the hasFocus()
        // checks depend on one.
        QApplication::setActiveWindow(&window);
    }

    QAccessibleInterface* tree() const { return QAccessible::queryAccessibleInterface(h.view.get()); }

    // Sends the key to the focused widget rather than to the view, so the same helper can Tab into
    // the tree, through it and out again. Some widget must have the focus first.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
};

// Presses the key `steps` times and notes the focused node after each press, with "-" where no
// label has the focus. From the first label, two presses of Right give the second and third ids.
std::vector<std::string> focusWalk(TreeWindow& t, Qt::Key key, int steps) {
    std::vector<std::string> ids;
    for (int i = 0; i < steps; ++i) {
        t.key(key);
        ids.push_back(t.h.view->focusedNodeID().value_or("-"));
    }
    return ids;
}

TEST(TreeAccessibility, EveryLabelOnScreenIsANamedButtonInsideTheView) {
    TreeWindow t;
    QAccessibleInterface* tree = t.tree();
    ASSERT_NE(tree, nullptr);
    const auto garden = sampleGarden();
    // One child per label: the leaf targets are not exposed.
    ASSERT_EQ(tree->childCount(), std::ssize(garden));
    std::set<QString> names;
    const QRect viewOnScreen(t.h.view->mapToGlobal(QPoint()), t.h.view->size());
    double lastCentreY = -1;
    for (int i = 0; i < tree->childCount(); ++i) {
        QAccessibleInterface* label = tree->child(i);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->role(), QAccessible::Button);
        EXPECT_EQ(tree->indexOfChild(label), i);
        EXPECT_EQ(label->parent(), tree);
        EXPECT_TRUE(viewOnScreen.contains(label->rect())) << label->text(QAccessible::Name).toStdString();
        // rect() and childAt() both work in screen coordinates, so a label's own centre has to
        // lead back to that label.
        EXPECT_EQ(tree->childAt(label->rect().center().x(), label->rect().center().y()), label);
        EXPECT_GE(label->rect().center().y(), lastCentreY) << "children follow the screen, top first";
        lastCentreY = label->rect().center().y();
        names.insert(label->text(QAccessible::Name));
    }
    std::set<QString> titles;
    for (const TreeNode& node : garden) {
        titles.insert(QString::fromStdString(node.title));
    }
    // Sets compare the names whatever their order; the order was checked by position in the loop.
    EXPECT_EQ(names, titles);
}

TEST(TreeAccessibility, PressingALabelOpensItsNodeAsAClickDoes) {
    TreeWindow t;
    QAccessibleInterface* tree = t.tree();
    const auto buttons = t.h.view->labelButtons();
    ASSERT_FALSE(buttons.empty());
    // Relies on accessible children and labelButtons() sharing one order: child 3 must open the
    // node of buttons[3].
    QAccessibleInterface* label = tree->child(3);
    ASSERT_NE(label->actionInterface(), nullptr);
    EXPECT_EQ(label->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    label->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(t.h.opened, std::vector<std::string>{buttons[3].node.id});
}

TEST(TreeAccessibility, ZoomedInOnlyTheLabelsOnScreenAreChildren) {
    TreeWindow t;
    QAccessibleInterface* tree = t.tree();
    // Kept across the zoom on purpose, to see what becomes of an interface a client still holds
    // when its label leaves the screen.
    QAccessibleInterface* first = tree->child(0);
    const QString firstName = first->text(QAccessible::Name);
    // A wheel turn with Ctrl held zooms about the pointer. The amount is given as a pixel delta,
    // and the angle delta is left null.
    QWheelEvent zoom(QPointF(270, 390), t.h.view->mapToGlobal(QPointF(270, 390)), QPoint(0, 150), QPoint(),
                     Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(t.h.view.get(), &zoom);
    ASSERT_GT(t.h.view->panZoom().scale(), 3);
    const int count = tree->childCount();
    EXPECT_GT(count, 0);
    EXPECT_LT(count, std::ssize(sampleGarden()));
    const QRect viewOnScreen(t.h.view->mapToGlobal(QPoint()), t.h.view->size());
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(viewOnScreen.contains(tree->child(i)->rect()));
    }
    const auto buttons = t.h.view->labelButtons();
    // Matched by title, since the accessible interface gives a name and no node id.
    const bool firstStillShown = std::any_of(buttons.begin(), buttons.end(), [&](const auto& b) {
        return QString::fromStdString(b.node.title) == firstName;
    });
    EXPECT_EQ(first->isValid(), firstStillShown) << "a label gone from the screen is no longer valid";
}

TEST(TreeAccessibility, TabAndTheArrowsWalkTheLabelsAndReturnOrSpaceOpens) {
    TreeWindow t;
    t.before->setFocus(Qt::TabFocusReason);
    const auto buttons = t.h.view->labelButtons();
    const auto id = [&](std::size_t i) {
        return buttons[i].node.id;
    };
    const std::size_t last = buttons.size() - 1;

    t.key(Qt::Key_Tab);
    ASSERT_TRUE(t.h.view->hasFocus());
    EXPECT_EQ(t.h.view->focusedNodeID(), id(0));
    EXPECT_TRUE(t.tree()->child(0)->state().focused);
    EXPECT_EQ(t.tree()->focusChild(), t.tree()->child(0));
    EXPECT_EQ(focusWalk(t, Qt::Key_Right, 2), (std::vector{id(1), id(2)}));
    // Up steps back as Left would, from the third label to the second, and Tab then goes forward
    // again. The third label is therefore the one that Return and Space both open.
    EXPECT_EQ(focusWalk(t, Qt::Key_Up, 1), (std::vector{id(1)}));
    EXPECT_EQ(focusWalk(t, Qt::Key_Tab, 1), (std::vector{id(2)}));
    t.key(Qt::Key_Return);
    t.key(Qt::Key_Space);
    EXPECT_EQ(t.h.opened, (std::vector{id(2), id(2)}));

    // Tab past the last label leaves the tree; Backtab comes back to the last one.
    for (std::size_t i = 2; i < last; ++i) {
        t.key(Qt::Key_Tab);
    }
    EXPECT_EQ(t.h.view->focusedNodeID(), id(last));
    t.key(Qt::Key_Tab);
    EXPECT_TRUE(t.after->hasFocus());
    EXPECT_EQ(t.h.view->focusedNodeID(), std::nullopt);
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so both are sent.
    t.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(t.h.view->hasFocus());
    EXPECT_EQ(t.h.view->focusedNodeID(), id(last));
    EXPECT_EQ(focusWalk(t, Qt::Key_Down, 1), (std::vector{id(last)})) << "the arrows stop at the ends";
}

TEST(TreeAccessibility, OnlyKeyboardFocusMarksALabel) {
    const struct {
        Qt::FocusReason reason;
        bool marks;
    } cases[] = {{Qt::TabFocusReason, true},
                 {Qt::BacktabFocusReason, true},
                 {Qt::MouseFocusReason, false},
                 {Qt::ActiveWindowFocusReason, false},
                 {Qt::OtherFocusReason, false}};
    for (const auto& c : cases) {
        // A new window for each reason, so no mark is left over from the case before.
        TreeWindow t;
        t.after->setFocus();
        // Taken while the other button has the focus. The later picture must differ from it when
        // the reason marks a label and match it pixel for pixel when it does not.
        const QImage unfocused = t.h.view->grab().toImage();
        t.h.view->setFocus(c.reason);
        ASSERT_TRUE(t.h.view->hasFocus());
        EXPECT_EQ(t.h.view->focusedNodeID().has_value(), c.marks) << c.reason;
        EXPECT_EQ(t.h.view->grab().toImage() != unfocused, c.marks) << "the underline shows " << c.reason;
    }
}

// Zoomed in, Tab still reaches every label: the focused one is panned into view.
TEST(TreeAccessibility, TabReachesEveryLabelAndPansItIntoView) {
    TreeWindow t;
    // Zooming about the top left corner pushes labels towards the right and bottom off screen,
    // which gives Tab something to pan to.
    QWheelEvent zoom(QPointF(0, 0), t.h.view->mapToGlobal(QPointF(0, 0)), QPoint(0, 150), QPoint(),
                     Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(t.h.view.get(), &zoom);
    ASSERT_GT(t.h.view->panZoom().scale(), 4);
    ASSERT_LT(t.h.view->labelButtons().size(), t.h.view->allLabelButtons().size()) << "labels off screen";
    t.before->setFocus(Qt::TabFocusReason);
    t.key(Qt::Key_Tab);
    std::set<std::string> reached;
    const QRectF viewRect(QPointF(), QSizeF(t.h.view->size()));
    // The bound ends the loop even if Tab never leaves the tree; the check on `after` then fails
    // instead of the test hanging.
    for (int i = 0; i < 40 && t.h.view->hasFocus(); ++i) {
        ASSERT_TRUE(t.h.view->focusedNodeID().has_value());
        const std::string id = *t.h.view->focusedNodeID();
        reached.insert(id);
        // Read again after each Tab, because panning changes which labels are on screen.
        const auto buttons = t.h.view->labelButtons();
        EXPECT_TRUE(
            std::any_of(buttons.begin(), buttons.end(), [&](const auto& b) { return b.node.id == id; }))
            << id << " is on screen";
        t.key(Qt::Key_Tab);
    }
    // A set, so a label visited twice counts once and equal sizes mean that no node was missed.
    EXPECT_EQ(reached.size(), sampleGarden().size());
    EXPECT_TRUE(t.after->hasFocus()) << "Tab past the last label leaves the tree";
}

TEST(TreeAccessibility, AnEmptyTreeIsNoTabStop) {
    TreeWindow t;
    // Replaces the sample garden set by TreeWindow with no nodes, so one Tab has to go from the
    // first button straight to the last.
    t.h.view->setInputs({});
    t.before->setFocus(Qt::TabFocusReason);
    t.key(Qt::Key_Tab);
    EXPECT_TRUE(t.after->hasFocus());
    EXPECT_EQ(t.tree()->childCount(), 0);
}

} // namespace
} // namespace wrenfal
