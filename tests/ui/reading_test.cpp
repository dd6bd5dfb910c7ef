// The reading view on the offscreen platform: what it shows for a note or an insight, its stepper and
// links, clicked like a user would, and rendered to PNG.

#include "paper/paper_text_button.h"
#include "render_support.h"
#include "ui/reading/reading_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace wrenfal {
namespace {

using namespace std::string_literals;

// The doubled backslashes put a backslash and the letter n into the text, not a line break, so the
// view has something to convert. Parents left out and parents given as an empty list are different
// values, and the tests use both.
InsightEntry insight(const std::string& id, std::optional<std::vector<std::string>> parents = std::nullopt) {
    return {id, "Title of " + id,
            "A first paragraph about " + id +
                " that runs long enough to wrap over more than one line.\\n\\n"
                "A second one, with a single \\n kept as typed.",
            std::move(parents)};
}

// The single parent is the first of the list, or "root" when the list is empty, so the two fields
// agree in each node made here.
TreeNode node(const std::string& id, bool topic, std::vector<std::string> parents = {}) {
    return {id,    "Node " + id, parents.empty() ? "root" : parents.front(), parents, "", "c",
            topic, std::nullopt};
}

// The call's id is the "c" that node() also writes into its nodes. A reflection makes the call a
// note to read; without one its insights are shown.
TimelineCall call(std::vector<InsightEntry> insights, std::optional<std::string> reflection = std::nullopt) {
    return {"c", "2024-03-05T09:05:00.000Z", std::move(insights), std::move(reflection)};
}

// The view reports closing, stepping and opening through callbacks, which here only record what
// they were told. Nothing acts on them, so a click never changes the model by itself: a test that
// wants the next piece has to set it.
class ReadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(540, 700);
        view.show();
    }

    // The visible buttons of the article, by accessible name or text.
    QAbstractButton* button(const QString& name) {
        for (QAbstractButton* b : view.article().widget()->findChildren<QAbstractButton*>()) {
            if (b->accessibleName() == name || b->text() == name) {
                return b;
            }
        }
        // Tests rely on this null to show that a control is absent, so a misspelt name would also
        // pass there; where the button is needed, check the pointer before using it.
        return nullptr;
    }

    // The article's buttons but the piece's end (the transcript's and the delete link).
    std::vector<QString> provenanceLinks() {
        // findChildren() lists siblings in the order they were added, and the links are compared
        // as a list, so their order is tested along with their texts.
        std::vector<QString> links;
        for (QAbstractButton* b : view.article().widget()->findChildren<QAbstractButton*>()) {
            if (b != view.transcriptLink() && b != view.deleteLink()) {
                links.push_back(b->text());
            }
        }
        return links;
    }

    QStringList labels() {
        QStringList texts;
        for (const QLabel* label : view.article().widget()->findChildren<QLabel*>()) {
            texts << label->text();
        }
        return texts;
    }

    // Lets layouts and deletions finish without running an event loop. Deferred deletions need a
    // call that names them, since the plain one leaves them queued outside a loop. Handling one
    // event can post another, for instance a layout request after a deletion, hence several
    // rounds.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The callbacks below write to these three, so they come before the view: members are built in
    // order and destroyed in reverse.
    int closes = 0;
    std::vector<int> steps;
    std::vector<std::string> opened;
    ReadingView view{[this] { ++closes; }, [this](int delta) { steps.push_back(delta); },
                     [this](const TreeNode& n) {
                         opened.push_back(n.id);
                     }};
};

// The model holds two insights, a chosen entry and a reflection at once. The reflection decides:
// the byline and the close button speak of a note, and there is no stepper in spite of the two
// insights.
TEST_F(ReadingTest, ReflectionWinsOverAnEntry) {
    view.setModel(
        {call({insight("a"), insight("b")}, "A note to read."s), insight("a"), {}, WrenfalLanguage::en});
    EXPECT_TRUE(view.byline().endsWith(QStringLiteral(" \u00B7 A note from Wrenfal")))
        << view.byline().toStdString();
    EXPECT_EQ(view.closeButton().accessibleName(), QStringLiteral("Close note"));
    EXPECT_EQ(button(QStringLiteral("Previous insight")), nullptr);
    EXPECT_TRUE(labels().join(u' ').contains(QStringLiteral("A note to read.")));
    QTest::mouseClick(&view.closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    keepRender(renderOnPaper(view), QStringLiteral("reading-note-540"));
}

TEST_F(ReadingTest, EscapeClosesWhereverTheFocusIs) {
    view.setModel({call({insight("a"), insight("b")}), insight("a"), {}, WrenfalLanguage::en});
    // Only an active window gives its widgets the keyboard focus, which the rows below move
    // around.
    QApplication::setActiveWindow(&view);
    const struct {
        const char* name;
        // A function and not a pointer, so that each row looks its widget up when its turn comes.
        std::function<QWidget*()> focus;
    } cases[] = {
        {"the close button",
         [&]() -> QWidget* {
             return &view.closeButton();
         }},
        {"a stepper button",
         [&]() -> QWidget* {
             return button(QStringLiteral("Next insight"));
         }},
        {"nothing inside the view",
         [&]() -> QWidget* {
             return &view;
         }},
    };
    for (const auto& c : cases) {
        closes = 0;
        QWidget* target = c.focus();
        ASSERT_NE(target, nullptr) << c.name;
        target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_EQ(closes, 1) << c.name;
    }
    closes = 0;
    view.hide();
    QTest::keyClick(&view, Qt::Key_Escape);
    // The key is sent straight to the hidden widget, so it is the view itself that has to ignore
    // it.
    EXPECT_EQ(closes, 0) << "a hidden view closes nothing";
}

// The counter is the entry's place among the call's insights, starting at 1. An entry that is not
// among them counts as the first, so "unknown" gives 1/3 with only the next button enabled.
TEST_F(ReadingTest, StepperCountsAndStopsAtTheEnds) {
    struct Case {
        std::string entry;
        QString counter;
        bool previous;
        bool next;
    };
    const auto insights = std::vector{insight("a"), insight("b"), insight("c")};
    for (const Case& c :
         {Case{"a", QStringLiteral("1/3"), false, true}, Case{"b", QStringLiteral("2/3"), true, true},
          Case{"c", QStringLiteral("3/3"), true, false},
          Case{"unknown", QStringLiteral("1/3"), false, true}}) {
        view.setModel({call(insights), insight(c.entry), {}, WrenfalLanguage::en});
        EXPECT_EQ(view.closeButton().accessibleName(), QStringLiteral("Close insight"));
        EXPECT_TRUE(view.byline().endsWith(QStringLiteral("An insight from Wrenfal")));
        EXPECT_TRUE(labels().contains(c.counter)) << c.entry;
        auto* previous = static_cast<PaperTextButton*>(button(QStringLiteral("Previous insight")));
        auto* next = static_cast<PaperTextButton*>(button(QStringLiteral("Next insight")));
        ASSERT_NE(previous, nullptr);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(previous->isEnabled(), c.previous) << c.entry;
        EXPECT_EQ(next->isEnabled(), c.next) << c.entry;
        EXPECT_EQ(next->drawnOpacity(), c.next ? 1.0 : 0.32);
    }
    // The model is still the one of the last row, standing at 1/3, so of these two clicks only the
    // second may report a step.
    QTest::mouseClick(button(QStringLiteral("Previous insight")), Qt::LeftButton);
    QTest::mouseClick(button(QStringLiteral("Next insight")), Qt::LeftButton);
    EXPECT_EQ(steps, std::vector<int>{+1}); // "‹" is disabled here
}

TEST_F(ReadingTest, OneInsightHasNoStepper) {
    view.setModel({call({insight("a")}), insight("a"), {}, WrenfalLanguage::zhCN});
    EXPECT_EQ(button(QStringLiteral("上一篇")), nullptr);
    EXPECT_EQ(button(QStringLiteral("下一篇")), nullptr);
}

TEST_F(ReadingTest, EscapedParagraphBreaksBecomeRealOnes) {
    view.setModel({call({insight("a")}), insight("a"), {}, WrenfalLanguage::zhCN});
    // Finds the body by a word from its second paragraph; value(0) gives an empty string if no
    // label has it, so the checks below fail without reading past the end.
    const QString body = labels().filter(QStringLiteral("second")).value(0);
    EXPECT_TRUE(body.contains(QStringLiteral("wrap over more than one line.<br><br>A second")))
        << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("single \\n kept")));
}

// The entry "a" comes from "p" and the topic "t", and is itself a parent of "k" and the topic
// "t2". Topics are left out on both sides, so only "p" remains with a left arrow and "k" with a
// right one, earlier before later.
TEST_F(ReadingTest, LinksGoToInsightsOnlyEarlierThenLater) {
    const std::vector<TreeNode> nodes{node("t", true), node("p", false), node("a", false, {"p", "t"}),
                                      node("k", false, {"a"}), node("t2", true, {"a"})};
    view.setModel({call({insight("a", std::vector<std::string>{"p", "t"})}),
                   insight("a", std::vector<std::string>{"p", "t"}), nodes, WrenfalLanguage::zhCN});
    EXPECT_EQ(provenanceLinks(),
              (std::vector<QString>{QStringLiteral("\u2190 Node p"), QStringLiteral("\u2192 Node k")}));
    QTest::mouseClick(button(QStringLiteral("\u2192 Node k")), Qt::LeftButton);
    // The callback receives the node itself, so the id shows that the link is tied to the right
    // one and not merely labelled like it.
    EXPECT_EQ(opened, std::vector<std::string>{"k"});
    settle();
    keepRender(renderOnPaper(view), QStringLiteral("reading-insight-540"));
    view.resize(1000, 700);
    settle();
    keepRender(renderOnPaper(view), QStringLiteral("reading-insight-1000"));

    // Present but empty and nothing pointing back: no links at all.
    view.setModel({call({insight("z", std::vector<std::string>{})}), insight("z", std::vector<std::string>{}),
                   nodes, WrenfalLanguage::zhCN});
    EXPECT_TRUE(provenanceLinks().empty());
}

// Which piece is shown decides the scroll position, not the fact that a model was set: another
// entry starts at the top, while the same entry, even in another language, stays where the reader
// was.
TEST_F(ReadingTest, SteppingReturnsToTheTopAtOnce) {
    view.resize(540, 300);
    const auto insights = std::vector{insight("a"), insight("b")};
    InsightEntry longOne = insight("a");
    for (int i = 0; i < 6; ++i) {
        // Each round doubles the text, so after six it holds 64 copies of the first body, far more
        // than 300 pixels can show.
        longOne.insight += "\\n\\n" + longOne.insight;
    }
    auto many = insights;
    many[0] = longOne;
    view.setModel({call(many), longOne, {}, WrenfalLanguage::zhCN});
    settle();
    QScrollBar* bar = view.article().verticalScrollBar();
    // Without anything to scroll, the position would be 0 all along and the checks below would
    // prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    settle();
    keepRender(renderOnPaper(view), QStringLiteral("reading-scrolled-540"));
    view.setModel({call(many), many[1], {}, WrenfalLanguage::zhCN});
    // Read before any events are handled, so the jump has to happen inside setModel() and not in a
    // later layout pass.
    EXPECT_EQ(bar->value(), 0);
    // The same piece again keeps its place.
    settle();
    view.setModel({call(many), longOne, {}, WrenfalLanguage::zhCN});
    settle();
    bar->setValue(40);
    view.setModel({call(many), longOne, {}, WrenfalLanguage::en});
    settle();
    EXPECT_EQ(bar->value(), 40);
}

// At 380 wide a link whose title takes three lines is as tall as its text, and the byline that does not
// fit ends in "…" with its whole text as the tooltip and the accessible name.
TEST_F(ReadingTest, LongLinksGrowAndALongBylineIsElided) {
    view.resize(380, 700);
    TreeNode later = node("k", false, {"a"});
    later.title = "A later insight whose title is long enough to run over three whole lines of the article "
                  "at this narrow width, and then some more";
    view.setModel({call({insight("a", std::vector<std::string>{})}),
                   insight("a", std::vector<std::string>{}),
                   {node("a", false), later},
                   WrenfalLanguage::en});
    settle();
    QAbstractButton* link = button(QString::fromStdString("\u2192 " + later.title));
    ASSERT_NE(link, nullptr);
    // The height the link's text needs at its present width, wrapped lines included. A link kept
    // at a fixed height would cut off the title's last lines.
    const int needed = link->heightForWidth(link->width());
    EXPECT_GT(needed, 44) << "the title wraps";
    EXPECT_GE(link->height(), needed);

    // The same label is read again after the view is widened, so the view must update it on
    // resizing and not replace it.
    const QLabel* byline = view.bylineLabel();
    ASSERT_NE(byline, nullptr);
    EXPECT_TRUE(byline->text().endsWith(u'\u2026')) << byline->text().toStdString();
    // The shortened text has to fit as well: an ellipsis at the end of a line that is still too
    // wide would be cut off.
    EXPECT_LE(byline->fontMetrics().horizontalAdvance(byline->text()), byline->width());
    EXPECT_EQ(byline->toolTip(), view.byline());
    EXPECT_EQ(byline->accessibleName(), view.byline());
    // The body above takes the height of its wrapped text too.
    for (const QLabel* text : view.article().widget()->findChildren<QLabel*>()) {
        if (text->wordWrap()) {
            // Only wrapping labels have a height that depends on their width, so the others are
            // passed over.
            EXPECT_GE(text->height(), text->heightForWidth(text->width()));
        }
    }
    keepRender(renderOnPaper(view), QStringLiteral("reading-links-380"));

    // Wide enough, the byline is whole and has no tooltip.
    view.resize(1000, 700);
    settle();
    EXPECT_EQ(byline->text(), view.byline());
    EXPECT_TRUE(byline->toolTip().isEmpty());
}

// Opening a piece afresh starts at its top, even the one shown last; stepping keeps the rules above.
TEST_F(ReadingTest, OpeningThePieceShownLastStartsAtItsTop) {
    // The window is low and the text long, so there is something to scroll.
    view.resize(540, 300);
    InsightEntry longOne = insight("a");
    for (int i = 0; i < 6; ++i) {
        longOne.insight += "\\n\\n" + longOne.insight;
    }
    const ReadingModel model{call({longOne}), longOne, {}, WrenfalLanguage::zhCN};
    view.open(model);
    settle();
    QScrollBar* bar = view.article().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    // The same model again, which setModel() would leave at its place; open() has to go to the
    // top, and does so before any events are handled.
    view.open(model);
    EXPECT_EQ(bar->value(), 0);
    // A thin bar without arrow buttons.
    EXPECT_LE(bar->width(), 8);
    // Filled in by hand, because the scroll bar's own way of doing it is protected. The style then
    // says how much room it gives the two arrow buttons, and a height of 0 means that none are
    // drawn.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    for (const auto arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine}) {
        EXPECT_LE(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).height(), 0);
    }
}

} // namespace
} // namespace wrenfal
