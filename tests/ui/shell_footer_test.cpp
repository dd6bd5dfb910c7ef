/*
 * Checks the talk button alone and then the footer that holds it. The button tests drive a manual
 * clock and read pixels from a grabbed image, so that icon shape and hover growth are checked as
 * drawn. The footer tests bring a real store into a state through calls, a missing folder or a
 * stopped service, and compare the button, notice, address and link with that state. A test makes
 * the store first, then the footer over it, and expectTalk() reads the footer made last.
 */
#include "paper/paper_label.h"
#include "paper/paper_text_button.h"
#include "paper/paper_theme.h"
#include "render_support.h"
#include "shell_fixture.h"
#include "ui/footer_view.h"
#include "ui/talk_button.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace wrenfal::testing {
namespace {

using Mode = WrenfalTalkButtonMode;

// The icon as drawn: white runs across the disc's middle row and 11 points below it.
struct DrawnIcon {
    // Five for the bars, one for the square.
    std::size_t middleRuns = 0;
    // The widths of the runs added up, without the gaps between them: five bars 2 wide give 10.
    int middleWidth = 0;
    // One for the bars, whose middle bar reaches 13 below the centre, and none for the square,
    // which ends 7.5 below it.
    std::size_t lowerRuns = 0;
};

// Tells the icons apart by two pixel rows of a grab. Widget coordinates are used as image
// coordinates, which needs a device pixel ratio of 1.
DrawnIcon drawnIcon(TalkButton& button) {
    const QImage image = button.grab().toImage();
    const QPointF centre = button.discRect().center();
    // 18 to each side stays within the disc on both rows, so nothing outside it counts as a run.
    // The tightest case is the compact disc: with a radius of 25, the row 11 below the centre
    // still reaches about 22 to each side.
    const int x0 = static_cast<int>(centre.x()) - 18;
    const int x1 = static_cast<int>(centre.x()) + 18;
    const auto middle = lightRuns(image, static_cast<int>(centre.y()), x0, x1);
    const auto lower = lightRuns(image, static_cast<int>(centre.y() + 11), x0, x1);
    int width = 0;
    for (const LightRun& run : middle) {
        width += run.length;
    }
    return {middle.size(), width, lower.size()};
}

TEST(TalkButtonTest, EveryModeHasItsIconAndLabel_WithManualClock) {
    struct Case {
        Mode mode;
        TalkButtonIcon icon;
        QString chinese;
        QString english;
    };
    const Case cases[] = {
        {Mode::hidden, TalkButtonIcon::bars, u""_s, u""_s},
        {Mode::reconnect, TalkButtonIcon::bars, u"重新连接"_s, u"Reconnect"_s},
        {Mode::newStory, TalkButtonIcon::bars, u"新故事"_s, u"New story"_s},
        {Mode::continueReading, TalkButtonIcon::bars, u"接着聊"_s, u"Continue"_s},
        {Mode::resumeCall, TalkButtonIcon::bars, u"继续上次交谈"_s, u"Resume conversation"_s},
        {Mode::waitingMic, TalkButtonIcon::bars, u"等待麦克风"_s, u"Waiting for microphone"_s},
        {Mode::ending, TalkButtonIcon::bars, u"正在结束"_s, u"Ending"_s},
        {Mode::endCall, TalkButtonIcon::square, u"结束交谈"_s, u"End conversation"_s},
        {Mode::ended, TalkButtonIcon::square, u"已结束"_s, u"Ended"_s},
    };
    ManualFrameClock clock;
    for (const bool compact : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.english.toStdString());
            EXPECT_EQ(talkButtonIcon(c.mode), c.icon);
            EXPECT_EQ(talkButtonLabel(c.mode, WrenfalLanguage::zhCN), c.chinese);
            EXPECT_EQ(talkButtonLabel(c.mode, WrenfalLanguage::en), c.english);
            // The hidden mode has an empty label and no button to draw, so just its table entries
            // are checked.
            if (c.mode == Mode::hidden) {
                continue;
            }
            TalkButton button(clock);
            button.setMode(c.mode);
            button.setCompactHeight(compact);
            button.setText(c.english);
            // The size hint is asked for last, once the mode, the compact flag and the text that
            // it may depend on are in place.
            button.resize(button.sizeHint());
            EXPECT_EQ(button.discRect().width(), compact ? 50 : 62);
            // Disc, gap, label: 5 apart in compact windows, else 13.
            EXPECT_EQ(button.labelRect().top() - button.discRect().bottom(), compact ? 5 : 13);
            // The widget must have room for the disc at its largest, or hovering would clip it: 62
            // * 1.08 is 66.96.
            EXPECT_GE(button.width(), button.discRect().width() * TalkButton::hoverScale);

            const DrawnIcon icon = drawnIcon(button);
            if (c.icon == TalkButtonIcon::square) {
                EXPECT_EQ(icon.middleRuns, 1U);
                EXPECT_NEAR(icon.middleWidth, 15, 1);
                EXPECT_EQ(icon.lowerRuns, 0U) << "the square is 15 high";
            } else {
                EXPECT_EQ(icon.middleRuns, 5U);
                EXPECT_EQ(icon.middleWidth, 10) << "five bars 2 wide";
                EXPECT_EQ(icon.lowerRuns, 1U) << "only the 26 high middle bar reaches 11 below the centre";
            }
            keepRender(
                button.grab().toImage(),
                u"shell_talk_%1_%2"_s.arg(static_cast<int>(c.mode)).arg(compact ? u"compact"_s : u"tall"_s));
        }
    }
}

// Sends enter and leave events by hand and steps the clock, first with the button disabled and
// then enabled. The pixel at the rim shows whether the growth is really painted and not just
// reported by discScale().
TEST(TalkButtonTest, HoverEnlargesOnlyTheEnabledDiscAndEasesOut_WithManualClock) {
    ManualFrameClock clock;
    TalkButton button(clock);
    button.setText(u"New story"_s);
    button.resize(button.sizeHint());
    button.show();
    const QPointF centre = button.discRect().center();
    // Just outside the disc at rest, inside it at 1.08 (31 -> 33.5 points).
    const QPoint rim = (centre + QPointF(0, -32.6)).toPoint();
    // Grabs the button anew at each call, so the colour belongs to the scale of that moment.
    const auto rimColour = [&] {
        return QColor(button.grab().toImage().pixel(rim));
    };
    const QColor atRest = rimColour();

    QEnterEvent enter{centre, centre, centre};
    QEvent leave(QEvent::Leave);

    // A disabled button still records the pointer, but must not ask for frames. Advancing by 300,
    // more than the whole growth takes, therefore leaves the scale at 1.
    button.setEnabled(false);
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovered());
    EXPECT_FALSE(clock.isRunning());
    clock.advance(300);
    EXPECT_EQ(button.discScale(), 1) << "a disabled button does not grow";
    EXPECT_EQ(rimColour(), atRest);
    // The pointer leaves before the button is enabled, so the next enter event starts a hover of
    // its own.
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHovered());

    button.setEnabled(true);
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(clock.isRunning());
    // Half of the 200 ms growth: the scale is 1 plus 0.08 times the eased half, which ease-out
    // puts beyond the linear 1.04.
    clock.advance(100);
    EXPECT_NEAR(button.discScale(), 1 + 0.08 * ease(EasingCurve::easeOut, 0.5), 1e-9);
    clock.advance(100);
    EXPECT_DOUBLE_EQ(button.discScale(), TalkButton::hoverScale);
    EXPECT_FALSE(clock.isRequested(&button)) << "no frames once the disc is still";
    EXPECT_EQ(rimColour(), PaperTheme::circleBg);
    // discRect() reports the disc at rest even at full growth, so the label below it does not move
    // when the pointer enters.
    EXPECT_EQ(button.discRect().width(), 62) << "the layout keeps the disc at rest";

    QApplication::sendEvent(&button, &leave);
    clock.advance(200);
    EXPECT_DOUBLE_EQ(button.discScale(), 1);
    EXPECT_EQ(rimColour(), atRest);
}

// A footer on its own, over the fixture's store and clock but without a root view. Nothing resizes
// it when its content changes, so a test that needs the new height sets it.
class FooterTest : public ShellTest {
protected:
    // Replaces the footer of an earlier call, so references into that one must not be used
    // afterwards. The store has to exist already.
    WrenfalFooterView& makeFooter(bool compact) {
        footer_ = std::make_unique<WrenfalFooterView>(store(), clock_);
        footer_->setCompactHeight(compact);
        // The height is asked for after the compact flag is set, because the flag changes the
        // insets and the disc.
        footer_->resize(540, footer_->heightForWidth(540));
        footer_->show();
        return *footer_;
    }
    // Needs a footer from makeFooter() that is still shown, since isVisible() also depends on the
    // parent.
    void expectTalk(Mode mode, TalkButtonIcon icon, const QString& label, bool enabled) {
        const TalkButton& talk = footer_->talkButton();
        EXPECT_TRUE(talk.isVisible());
        EXPECT_EQ(talk.mode(), mode);
        EXPECT_EQ(talk.icon(), icon);
        EXPECT_EQ(talk.text(), label);
        EXPECT_EQ(talk.isEnabled(), enabled);
    }

    // Being a member of the derived class, the footer is destroyed before the store and the clock
    // that it was built over.
    std::unique_ptr<WrenfalFooterView> footer_;
};

TEST_F(FooterTest, FollowsTheTalkButtonThroughACall) {
    // The microphone request stays open until the gate is released, which holds the store in
    // waitingMic long enough to be looked at.
    microphone_.manual = true;
    WrenfalStore& store = gardenStore();
    WrenfalFooterView& footer = makeFooter(false);
    expectTalk(Mode::newStory, TalkButtonIcon::bars, u"新故事"_s, true);

    footer.talkButton().click();
    // No events are processed in between: the click itself has to change both the store's mode and
    // the button.
    ASSERT_EQ(store.talkButtonMode(), Mode::waitingMic);
    expectTalk(Mode::waitingMic, TalkButtonIcon::bars, u"等待麦克风"_s, false);
    footer.talkButton().click(); // disabled: nothing happens
    EXPECT_EQ(microphone_.requests, 1);

    microphone_.gate.releaseAll();
    ASSERT_TRUE(spinUntil([&] { return store.screen() == WrenfalScreen::voice(); }));
    expectTalk(Mode::endCall, TalkButtonIcon::square, u"结束交谈"_s, true);
    store.setLanguage(WrenfalLanguage::en);
    expectTalk(Mode::endCall, TalkButtonIcon::square, u"End conversation"_s, true);

    // Ending takes two steps. The click ends the session and leaves a disabled button, and the
    // garden comes back after the session has closed.
    footer.talkButton().click();
    EXPECT_EQ(calls_.last().ends, 1);
    expectTalk(Mode::ended, TalkButtonIcon::square, u"Ended"_s, false);

    calls_.last().close(true);
    ASSERT_TRUE(spinUntil([&] { return store.screen() == WrenfalScreen::garden(); }));
    // The screen changes before the store has finished its work, so the button is compared once
    // the store is idle.
    waitUntilIdle();
    expectTalk(Mode::newStory, TalkButtonIcon::bars, u"New story"_s, true);
}

// The folder's notice also offers the button that looks again, but names no service address.
TEST_F(FooterTest, AMissingFolderNamesNoServiceAddress) {
    saveName("Ada");
    addCall(10, 2, true, true);
    WrenfalStore& store = startedStore();
    ASSERT_EQ(store.screen(), WrenfalScreen::garden());
    const std::filesystem::path away = folder().parent_path() / "Wrenfal.away";
    // With the folder renamed, the refresh fails on the folder while the service is still running.
    // The reconnect button is therefore the same as when offline, but the address must stay away.
    std::filesystem::rename(folder(), away);
    refresh();
    ASSERT_EQ(store.noticeKey(), u"找不到谈话记录的文件夹"_s);
    WrenfalFooterView& footer = makeFooter(false);
    expectTalk(Mode::reconnect, TalkButtonIcon::bars, u"重新连接"_s, true);
    EXPECT_TRUE(footer.notice().isVisible());
    EXPECT_FALSE(footer.serviceAddress().isVisible());
    // Puts the folder back at the path that folder() names before the fixture is torn down.
    std::filesystem::rename(away, folder());
}

TEST_F(FooterTest, NoticeAndFinishLinkStackAboveTheButton) {
    saveName("Ada");
    addCall(10, 2, true, true);
    // This second call, with both flags false, is what separates the state from gardenStore(): it
    // brings the resume button and the finish link.
    addCall(20, 2, false, false);
    WrenfalStore& store = startedStore();
    ASSERT_EQ(store.talkButtonMode(), Mode::resumeCall);
    ASSERT_TRUE(store.showFinishPrevious());
    ASSERT_FALSE(store.noticeKey().has_value());

    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact);
        WrenfalFooterView& footer = makeFooter(compact);
        expectTalk(Mode::resumeCall, TalkButtonIcon::bars, u"继续上次交谈"_s, true);
        EXPECT_FALSE(footer.notice().isVisible());
        PaperTextButton& link = footer.finishPreviousButton();
        ASSERT_TRUE(link.isVisible());
        EXPECT_EQ(link.text(), u"结束上次交谈"_s);
        EXPECT_TRUE(link.isUnderlined());
        EXPECT_EQ(link.drawnFont().pointSizeF(), PaperTheme::serif(14).pointSizeF());
        // With no notice above it, the link starts right at the footer's top inset.
        EXPECT_EQ(link.geometry().top(), compact ? 5 : 14);
        EXPECT_NEAR(link.geometry().center().x(), 270, 1);
        const TalkButton& talk = footer.talkButton();
        // QRect::bottom() is the last row inside, hence the + 1; 12 is the gap. The button's
        // widget starts contentMargin() above what it draws, so the margin is added to compare
        // drawn edges.
        EXPECT_EQ(talk.geometry().top() + talk.contentMargin(), link.geometry().bottom() + 1 + 12);
    }

    // Offline: the reconnect button under the notice (and no link).
    service_.stop();
    refresh();
    ASSERT_EQ(store.talkButtonMode(), Mode::reconnect);
    WrenfalFooterView& footer = makeFooter(false);
    expectTalk(Mode::reconnect, TalkButtonIcon::bars, u"重新连接"_s, true);
    ASSERT_TRUE(footer.notice().isVisible());
    EXPECT_EQ(footer.notice().text(), store.t(*store.noticeKey()));
    EXPECT_FALSE(footer.finishPreviousButton().isVisible());
    EXPECT_EQ(footer.notice().geometry().top(), 14);
    // Under the notice, the address that was tried; then the button.
    PaperTextLabel& address = footer.serviceAddress();
    ASSERT_TRUE(address.isVisible());
    EXPECT_EQ(address.text(), u"服务地址：%1"_s.arg(service_.baseURL()));
    EXPECT_EQ(address.geometry().top(), footer.notice().geometry().bottom() + 1 + 6);
    const TalkButton& talk = footer.talkButton();
    EXPECT_EQ(talk.geometry().top() + talk.contentMargin(), address.geometry().bottom() + 1 + 12);
    keepRender(footer.grab().toImage(), u"shell_footer_offline"_s);
    // A compact window leaves the address out: its room is the tree's.
    footer.setCompactHeight(true);
    // The same footer is switched over and not resized, so setCompactHeight() itself has to hide
    // the address and move the button up.
    EXPECT_FALSE(address.isVisible());
    EXPECT_EQ(talk.geometry().top() + talk.contentMargin(), footer.notice().geometry().bottom() + 1 + 12);
    footer.setCompactHeight(false);

    // A long notice wraps inside its padding and the footer grows with it.
    store.setLanguage(WrenfalLanguage::en);
    // The height is asked for after the language changes, because the notice's new text decides
    // how many lines it takes at 380.
    footer.resize(380, footer.heightForWidth(380));
    // The notice must be taller than the same text would be at 540, which shows that it wrapped.
    EXPECT_GT(footer.notice().height(), footer.notice().heightForWidth(540));
    EXPECT_EQ(footer.height(), footer.heightForWidth(380));
}

TEST_F(FooterTest, HiddenModeShowsNoButton) {
    WrenfalStore& store = startedStore(); // no name yet
    ASSERT_EQ(store.talkButtonMode(), Mode::hidden);
    WrenfalFooterView& footer = makeFooter(false);
    EXPECT_FALSE(footer.talkButton().isVisible());
    EXPECT_FALSE(footer.finishPreviousButton().isVisible());
    EXPECT_FALSE(footer.notice().isVisible());
    // With nothing to show, just the top and bottom insets remain, 42 in all.
    EXPECT_EQ(footer.heightForWidth(540), 14 + 28);
}

} // namespace
} // namespace wrenfal::testing
