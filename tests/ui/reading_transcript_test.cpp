// The reading view's transcript and its way to deleting the conversation on the offscreen platform:
// what the end of a piece offers, the dialogue with speakers and times, the question before deleting,
// a control disabled with its reason, driven with mouse and keys and rendered to PNG at three sizes.

#include "paper/paper_text_button.h"
#include "prefs/date_formatter.h"
#include "render_support.h"
#include "ui/reading/delete_confirmation.h"
#include "ui/reading/reading_view.h"
#include "ui/reading/transcript_text.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace wrenfal {
namespace {

using namespace Qt::StringLiterals;

// One insight and no reflection, so the reading shows a piece without a stepper. Its id is the one
// dialogue() uses, which is what ties a transcript to this conversation.
const TimelineCall reviewed{"c",
                            "2024-03-05T09:05:00.000Z",
                            {InsightEntry{"a", "A title", "A body that is read.", std::nullopt}},
                            std::nullopt};

// Speakers alternate, starting with the user, and the paragraphs lie 37 s apart from the first
// second on: 0:01, 0:38, 1:15, 1:52. The assistant's text starts with a space on purpose, as the
// view is expected to show it without one.
ConversationTranscript dialogue(std::size_t turns = 4) {
    ConversationTranscript transcript{"c", ConversationTranscript::State::shown, {}};
    for (std::size_t i = 0; i < turns; ++i) {
        transcript.paragraphs.push_back(
            {"l", i % 2 ? "assistant" : "user",
             i % 2 ? " What did you notice when the roses came back this spring?"
                   : "I kept thinking about the garden, and how the frost took the first buds but not the "
                     "second ones.",
             1000.0 + 37000.0 * double(i), 0});
    }
    return transcript;
}

// Closing the transcript and closing the reading are counted apart, which is how the tests tell
// that Escape went back one step only. The callbacks just count, so the view stays as it is until
// a test sets another model.
class ReadingTranscriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Opening, closing and deleting, in this order; all three are functions without arguments,
        // so swapping two of them would still compile.
        view.setTranscriptActions([this] { ++opens; }, [this] { ++transcriptCloses; }, [this] { ++deletes; });
        view.resize(540, 780);
        view.show();
        QApplication::setActiveWindow(&view);
    }
    // Without a transcript the view shows the piece. A blocked value is the reason why the
    // conversation cannot be deleted, and its absence means that it can.
    ReadingModel model(WrenfalLanguage language,
                       std::optional<ConversationTranscript> transcript = std::nullopt,
                       std::optional<QString> blocked = std::nullopt) const {
        return {reviewed, reviewed.insights.front(), {}, language, std::move(transcript), std::move(blocked)};
    }
    void renderAtEachSize(const QString& name) {
        for (const QSize size : {QSize(540, 780), QSize(380, 540), QSize(1000, 800)}) {
            view.resize(size);
            // Resizing only posts the layout work, so it is carried out here before the picture is
            // taken.
            QCoreApplication::sendPostedEvents();
            keepRender(renderOnPaper(view), u"%1-%2"_s.arg(name).arg(size.width()));
        }
        // Puts the usual size back, so a test can go on after rendering as if nothing had
        // happened.
        view.resize(540, 780);
    }

    int opens = 0;
    int transcriptCloses = 0;
    int deletes = 0;
    int closes = 0;
    ReadingView view{[this] { ++closes; }, [](int) {},
                     [](const TreeNode&) {
                     }};
};

// Times are cut down to whole seconds, not rounded, so 1999 ms is 0:01. Minutes run on past the
// hour, so 3600000 ms is 60:00. Negative, infinite and not-a-number input gives 0:00; converting
// such a double to an integer directly would be undefined for the last two.
TEST_F(ReadingTranscriptTest, TimesIntoTheCallAreMinutesAndSeconds) {
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},
        {999, "0:00"},
        {1999, "0:01"},
        {61000, "1:01"},
        {3600000, "60:00"},
        {-5, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (const auto& [milliseconds, shown] : cases)
        EXPECT_EQ(reading::timeIntoCall(milliseconds), QString::fromLatin1(shown)) << milliseconds;
    EXPECT_EQ(reading::speakerName("user", WrenfalLanguage::zhCN), u"我"_s);
    EXPECT_EQ(reading::speakerName("user", WrenfalLanguage::en), u"Me"_s);
    EXPECT_EQ(reading::speakerName("assistant", WrenfalLanguage::zhCN), u"Wrenfal"_s);
    // A role without a name of its own is shown as it is.
    EXPECT_EQ(reading::speakerName("system", WrenfalLanguage::en), u"system"_s);
}

// Both links sit at the end of the piece and must work by key and by mouse alike: one press of
// Space and one click make two openings.
TEST_F(ReadingTranscriptTest, ThePiecesEndLeadsToTheTranscript) {
    view.setModel(model(WrenfalLanguage::en));
    ASSERT_NE(view.transcriptLink(), nullptr);
    ASSERT_NE(view.deleteLink(), nullptr);
    EXPECT_EQ(view.transcriptLink()->text(), u"Transcript"_s);
    EXPECT_EQ(view.deleteLink()->text(), u"Delete this conversation"_s);
    EXPECT_TRUE(view.deleteLink()->isEnabled());
    // Reached with the keyboard, from the piece's last control.
    view.transcriptLink()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view.transcriptLink(), Qt::Key_Space);
    EXPECT_EQ(opens, 1);
    QTest::mouseClick(view.transcriptLink(), Qt::LeftButton);
    EXPECT_EQ(opens, 2);
    // The links are asked for again after the language change, which must give them their new
    // words.
    view.setModel(model(WrenfalLanguage::zhCN));
    EXPECT_EQ(view.transcriptLink()->text(), u"全文"_s);
    EXPECT_EQ(view.deleteLink()->text(), u"删除这次谈话"_s);
    renderAtEachSize(u"reading-end"_s);
}

// Follows a transcript from opening to closing: a short one checked word for word, one of 150
// paragraphs that is built up bit by bit, and then the return to the piece.
TEST_F(ReadingTranscriptTest, TheTranscriptShowsEachSpeakersParagraphWithItsTime) {
    view.setModel(model(WrenfalLanguage::en, dialogue()));
    EXPECT_TRUE(view.byline().endsWith(u" \u00B7 Transcript"_s)) << view.byline().toStdString();
    EXPECT_EQ(view.closeButton().accessibleName(), u"Close transcript"_s);
    EXPECT_FALSE(view.article().isVisible());
    ASSERT_TRUE(view.transcriptText().isVisible());
    const QString text = view.transcriptText().document()->toPlainText();
    EXPECT_TRUE(text.startsWith(u"Me \u00B7 0:01\nI kept thinking"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Wrenfal \u00B7 0:38\nWhat did you notice"_s)) << text.toStdString();
    // The fourth paragraph lies 1000 + 3 * 37000 = 112000 ms into the call, which is 1:52.
    EXPECT_TRUE(text.contains(u"Wrenfal \u00B7 1:52\n"_s)) << text.toStdString();
    EXPECT_TRUE(view.transcriptText().textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(view.transcriptText().textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    EXPECT_TRUE(view.transcriptText().hasFocus()) << "the words take the focus, to be read with the keys";
    EXPECT_EQ(view.transcriptText().accessibleName(), u"Transcript"_s);
    ASSERT_NE(view.deleteLink(), nullptr);
    EXPECT_TRUE(view.deleteLink()->isVisible());

    // "×" and Escape return to the piece; neither closes the reading.
    QTest::mouseClick(&view.closeButton(), Qt::LeftButton);
    QTest::keyClick(&view.transcriptText(), Qt::Key_Escape);
    // The callback only counts and leaves the transcript open, so the click and the key both find
    // it there and add up to 2.
    EXPECT_EQ(transcriptCloses, 2);
    EXPECT_EQ(closes, 0);

    view.setModel(model(WrenfalLanguage::zhCN, dialogue(24)));
    EXPECT_TRUE(view.transcriptText().document()->toPlainText().startsWith(u"我 \u00B7 0:01\n"_s));
    EXPECT_EQ(view.transcriptText().accessibleName(), u"全文"_s);
    renderAtEachSize(u"reading-transcript"_s);

    // A long one comes in a few paragraphs at a time, and whole in the end.
    view.setModel(model(WrenfalLanguage::zhCN, dialogue(150)));
    // Read right after setting the model: if the text were complete by now, it would all have been
    // laid out in one go and held up the window.
    EXPECT_FALSE(view.transcriptText().complete());
    // The remaining paragraphs arrive through the event loop, which this keeps running until the
    // view reports the end or 20 s have gone by.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.transcriptText().complete(); }, 20000));
    const QString whole = view.transcriptText().document()->toPlainText();
    // Every second one of the 150 paragraphs is the assistant's, so its name must occur 75 times;
    // a part lost or added twice would change the count.
    EXPECT_EQ(whole.count(u"Wrenfal \u00B7 "_s), 75);
    // The last paragraph has index 149: 1000 + 37000 * 149 = 5514000 ms, or 5514 s, which is 91
    // minutes and 54 seconds.
    EXPECT_TRUE(whole.contains(u"Wrenfal \u00B7 91:54\n"_s)) << "the last paragraph's time";

    // Closed, the piece is back, with the focus on the link that left it.
    view.setModel(model(WrenfalLanguage::zhCN));
    EXPECT_TRUE(view.article().isVisible());
    EXPECT_FALSE(view.transcriptText().isVisible());
    // The focused text has just been hidden, so the view must hand the focus on itself for a
    // keyboard user to continue from where they left.
    EXPECT_EQ(QApplication::focusWidget(), view.transcriptLink());
    EXPECT_EQ(view.closeButton().accessibleName(), u"关闭洞见"_s);
}

// While the transcript is not there to show, its place holds one sentence and no paragraphs.
TEST_F(ReadingTranscriptTest, ATranscriptBeingReadOrUnreadableSaysSo) {
    const struct {
        ConversationTranscript::State state;
        QString says;
    } cases[] = {
        {ConversationTranscript::State::reading, u"Reading the transcript"_s},
        {ConversationTranscript::State::unreadable, u"This conversation can’t be read."_s},
    };
    for (const auto& c : cases) {
        view.setModel(model(WrenfalLanguage::en, ConversationTranscript{"c", c.state, {}}));
        EXPECT_EQ(view.transcriptText().document()->toPlainText(), c.says);
    }
    // Another conversation's transcript is not this one's.
    view.setModel(
        model(WrenfalLanguage::en,
              ConversationTranscript{"other", ConversationTranscript::State::shown, dialogue().paragraphs}));
    EXPECT_TRUE(view.article().isVisible());
}

// Runs the whole exchange twice, since the delete link stands under the piece and under the
// transcript: ask, take back by Escape, take back by the button, change the language while asking,
// become busy while asking, and at last confirm.
TEST_F(ReadingTranscriptTest, DeletingAsksFirstNamingTheDate) {
    for (const bool inTranscript : {false, true}) {
        SCOPED_TRACE(inTranscript ? "from the transcript" : "from the piece");
        // Reset for the second round; the two closing counters are not, as they must stay at 0
        // through both.
        deletes = 0;
        view.setModel(model(WrenfalLanguage::en, inTranscript ? std::optional(dialogue()) : std::nullopt));
        DeleteConfirmation& asked = view.confirmation();
        QTest::mouseClick(view.deleteLink(), Qt::LeftButton);
        ASSERT_TRUE(asked.isVisible());
        // Worked out with the same formatter the view should use, so the test does not depend on
        // the machine's time zone.
        const QString date =
            WrenfalDateFormatter::fullDateTime(QString::fromStdString(reviewed.at), WrenfalLanguage::en);
        EXPECT_EQ(asked.question(), u"Delete the conversation of %1?"_s.arg(date));
        EXPECT_EQ(asked.accessibleName(), asked.question());
        // The harmless button has the focus first, so a key pressed in haste cancels.
        EXPECT_TRUE(asked.cancelButton().hasFocus()) << "Enter alone deletes nothing";
        EXPECT_EQ(asked.deleteButton().text(), u"Delete"_s);
        if (!inTranscript) {
            renderAtEachSize(u"reading-confirm"_s);
        }

        // Escape takes the question back, and only the question.
        QTest::keyClick(&asked.cancelButton(), Qt::Key_Escape);
        EXPECT_FALSE(asked.isVisible());
        EXPECT_EQ(deletes, 0);
        // Escape also closes the transcript or the reading when no question is open, so both
        // counters are checked to show that it went no further than the question.
        EXPECT_EQ(closes + transcriptCloses, 0);
        QTest::mouseClick(view.deleteLink(), Qt::LeftButton);
        QTest::mouseClick(&asked.cancelButton(), Qt::LeftButton);
        EXPECT_FALSE(asked.isVisible());
        EXPECT_EQ(deletes, 0);

        // A change elsewhere in the store leaves the question, said in the new language with the focus
        // where it was; the conversation becoming busy takes it back.
        QTest::mouseClick(view.deleteLink(), Qt::LeftButton);
        // Moved off the default button, so the check after the language change can tell a kept
        // focus from one that was set anew.
        asked.deleteButton().setFocus(Qt::TabFocusReason);
        view.setModel(model(WrenfalLanguage::zhCN, inTranscript ? std::optional(dialogue()) : std::nullopt));
        EXPECT_TRUE(asked.isVisible());
        EXPECT_EQ(asked.question(), u"删除 %1 的这次谈话？"_s.arg(WrenfalDateFormatter::fullDateTime(
                                        QString::fromStdString(reviewed.at), WrenfalLanguage::zhCN)));
        EXPECT_EQ(asked.accessibleName(), asked.question());
        EXPECT_EQ(asked.cancelButton().text(), u"取消"_s);
        EXPECT_EQ(asked.deleteButton().text(), u"删除"_s);
        EXPECT_TRUE(asked.deleteButton().hasFocus());
        if (!inTranscript) {
            renderAtEachSize(u"reading-confirm-zh"_s);
        }
        // A reason against deleting arrives while the question is open. It must disappear, or the
        // user could still confirm something that is no longer allowed.
        view.setModel(model(WrenfalLanguage::zhCN, inTranscript ? std::optional(dialogue()) : std::nullopt,
                            u"通话中的谈话不能删除"_s));
        EXPECT_FALSE(asked.isVisible());
        // The reason is gone again, so the link can be clicked once more.
        view.setModel(model(WrenfalLanguage::en, inTranscript ? std::optional(dialogue()) : std::nullopt));

        QTest::mouseClick(view.deleteLink(), Qt::LeftButton);
        QTest::mouseClick(&asked.deleteButton(), Qt::LeftButton);
        EXPECT_FALSE(asked.isVisible());
        // Three questions were dropped before this one, and only the confirmed one may count.
        EXPECT_EQ(deletes, 1);
    }
}

TEST_F(ReadingTranscriptTest, AConversationThatCannotGoHasItsControlDisabledWithTheReason) {
    // The reason is given in Chinese, which serves as the key of the text; the view shows it in
    // its own language, here English.
    view.setModel(model(WrenfalLanguage::en, std::nullopt, u"正在回顾这次谈话，稍后才能删除"_s));
    PaperTextButton* link = view.deleteLink();
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(link->isEnabled());
    const QString reason = u"Wrenfal is reviewing this conversation. You can delete it afterwards."_s;
    // The reason is given twice, as the link's description for assistive technology and as a
    // visible label, since a disabled control cannot be focused to be read.
    EXPECT_EQ(link->accessibleDescription(), reason);
    bool said = false;
    // A hidden label with the right words does not count, because the user would not see it.
    for (const QLabel* label : view.findChildren<QLabel*>())
        said = said || (label->isVisible() && label->text() == reason);
    EXPECT_TRUE(said) << "the reason is on the page";
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_FALSE(view.confirmation().isVisible());
    renderAtEachSize(u"reading-blocked"_s);
}

// The ends' controls are kept while the store changes other things, so that a user moving by keyboard
// stays where they are; a delete link that cannot be used hands its focus to the control above it.
TEST_F(ReadingTranscriptTest, TheFocusStaysOnTheEndsControlsAcrossStoreChanges) {
    const QString reviewing = u"正在回顾这次谈话，稍后才能删除"_s;
    struct Case {
        const char* name;
        bool inTranscript;
        bool onDelete; // else on the control above it
    };
    // The rows differ in where the focus starts. The two on the delete link must see it move up
    // when the link is disabled; the one above it must not notice.
    for (const Case& c :
         {Case{"the piece's delete link", false, true}, Case{"the transcript's link", false, false},
          Case{"the transcript's delete link", true, true}}) {
        SCOPED_TRACE(c.name);
        const auto shown = [&](WrenfalLanguage language, std::optional<QString> blocked = std::nullopt) {
            return model(language, c.inTranscript ? std::optional(dialogue()) : std::nullopt,
                         std::move(blocked));
        };
        view.setModel(shown(WrenfalLanguage::en));
        // What stands above the delete link: the transcript's text when one is open, otherwise the
        // link that opens it.
        QWidget* above =
            c.inTranscript ? static_cast<QWidget*>(&view.transcriptText()) : view.transcriptLink();
        PaperTextButton* link = view.deleteLink();
        QWidget* focused = c.onDelete ? static_cast<QWidget*>(link) : above;
        focused->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(focused->hasFocus());

        // The tree grew; the language changed: the same control keeps the focus, with its new words.
        ReadingModel grown = shown(WrenfalLanguage::en);
        std::vector<TreeNode> more = grown.allNodes;
        // An empty node is enough to make the model differ from the last one without touching what
        // is on the page.
        more.push_back(TreeNode{});
        grown.allNodes = std::move(more);
        view.setModel(grown);
        // Runs pending deletions, so a control that had been replaced would really be gone and
        // could not pass as the one still focused.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(QApplication::focusWidget(), focused);
        view.setModel(shown(WrenfalLanguage::zhCN));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(QApplication::focusWidget(), focused);
        // Compared by address: the view must put new words on the same link, as replacing it would
        // drop the focus.
        EXPECT_EQ(view.deleteLink(), link);
        EXPECT_EQ(link->text(), u"删除这次谈话"_s);

        // A review of this conversation starts, and ends.
        view.setModel(shown(WrenfalLanguage::zhCN, reviewing));
        EXPECT_FALSE(link->isEnabled());
        EXPECT_EQ(link->accessibleDescription(), reviewing);
        // Left alone, Qt passes the focus of a disabled widget to the next one in the tab order,
        // which could be anywhere in the window. The view has to choose this control itself.
        EXPECT_EQ(QApplication::focusWidget(), above) << "up to the control above, not along the window";
        // The transcript's text is no PaperTextButton, so the cast gives null there and the ring
        // is checked only for the link.
        if (const auto* button = dynamic_cast<const PaperTextButton*>(above)) {
            EXPECT_TRUE(button->showsFocusRing()) << "still shown as the keyboard's";
        }
        view.setModel(shown(WrenfalLanguage::zhCN));
        EXPECT_TRUE(link->isEnabled());
        EXPECT_EQ(link->accessibleDescription(), QString());
        // The link can be used again, but the focus does not jump back to it: the user may have
        // started reading on from here.
        EXPECT_EQ(QApplication::focusWidget(), above);
        view.setModel(shown(WrenfalLanguage::en));
        EXPECT_EQ(link->text(), u"Delete this conversation"_s);
        EXPECT_EQ(QApplication::focusWidget(), above);
    }
}

} // namespace
} // namespace wrenfal
