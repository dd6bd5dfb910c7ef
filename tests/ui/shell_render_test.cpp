/*
 * Renders the window's screens at several sizes and checks where their parts lie and that ink was
 * really drawn there. renderScreens() resizes the root view, brings up a screen, lets it settle,
 * runs its animation to the end and hands the grab to checkRender(), which picks its checks by the
 * type of the screen shown. Later tests follow a call's mute state, the garden's branch name and a
 * garden without data. The store is made before the root view and has to outlive it.
 */
#include "paper/paper_label.h"
#include "paper/paper_text_button.h"
#include "paper/paper_theme.h"
#include "render_support.h"
#include "shell_fixture.h"
#include "ui/call_view.h"
#include "ui/footer_view.h"
#include "ui/garden_view.h"
#include "ui/mute_button.h"
#include "ui/sprout_screen.h"
#include "ui/talk_button.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <cmath>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace wrenfal::testing {
namespace {

// Clearly not paper.
constexpr int inkThreshold = 60;

TEST(WelcomeSproutSizesTest, FollowTheWindowNotTheScreenArea) {
    struct Case {
        QSizeF window;
        WelcomeSproutSizes sizes;
    };
    // The cases sit around the limits. Up to a height of 520 the sprout is 0.23 and the title 0.08
    // of it: 500 gives 115 and 40. From 521 the sprout is 0.32 of the height, at most 215 and at
    // most 0.68 of the width: 540 gives 172.8, 780 would give 249.6 and is held at 215, and a
    // width of 300 holds it at 204. The title is then 0.074 of the height, kept between 48 and 68.
    const Case cases[] = {
        {{500, 500}, {115, 40}},
        {{400, 520}, {0.23 * 520, 0.08 * 520}},
        {{400, 521}, {0.32 * 521, 48}},
        {{380, 540}, {0.32 * 540, 48}},
        {{540, 780}, {215, 0.074 * 780}},
        {{1000, 800}, {215, 0.074 * 800}},
        {{300, 900}, {0.68 * 300, 0.074 * 900}},
        {{540, 1200}, {215, 68}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.height());
        const WelcomeSproutSizes sizes = welcomeSproutSizes(c.window);
        EXPECT_DOUBLE_EQ(sizes.sprout, c.sizes.sprout);
        EXPECT_DOUBLE_EQ(sizes.title, c.sizes.title);
    }
}

// Renders every screen at the three window sizes from a store in the state that shows it (so the
// settings button and the footer are what a user would see), and checks the rectangles of its parts.
class ScreenRenderTest : public ShellTest {
protected:
    // Needs a root view that is already shown. With `setScreen` false, the store must be on the
    // one listed screen already, as for a call, which has to be opened by starting it.
    void renderScreens(const std::vector<std::pair<WrenfalScreen, const char*>>& screens, bool setScreen) {
        const QSize sizes[] = {{540, 780}, {380, 540}, {1000, 800}};
        for (const QSize size : sizes) {
            root().resize(size);
            for (const auto& [screen, name] : screens) {
                SCOPED_TRACE(name);
                SCOPED_TRACE(size.width());
                if (setScreen) {
                    store().setScreen(screen);
                }
                flush();
                // A failed ASSERT leaves this helper but not the test that called it, which goes
                // on with its next step.
                ASSERT_EQ(root().shownScreen(), screen);
                // The splash's ink has finished drawing.
                clock_.advance(5000);
                const QImage image = root().grab().toImage();
                keepRender(
                    image,
                    u"shell_%1_%2x%3"_s.arg(QLatin1StringView(name)).arg(size.width()).arg(size.height()));
                checkRender(image, size);
            }
        }
    }

    // Expects an image of the whole window, so rectangles given in a screen's own coordinates are
    // moved by its position first.
    void checkRender(const QImage& image, QSize size) {
        RootView& view = root();
        // One pixel in from each corner must be plain paper, so the background reaches the
        // window's edges.
        for (const QPoint corner : {QPoint(1, 1), QPoint(size.width() - 2, 1), QPoint(1, size.height() - 2),
                                    QPoint(size.width() - 2, size.height() - 2)}) {
            EXPECT_EQ(QColor(image.pixel(corner)), PaperTheme::paper);
        }
        if (auto* sprout = qobject_cast<WelcomeSproutScreen*>(view.screenWidget())) {
            const qreal side = welcomeSproutSizes(QSizeF(size)).sprout;
            const QRectF drawn = sprout->sproutRect().translated(view.screenWidget()->pos());
            // The middle is that of the window, not of the screen widget. On the welcome the
            // footer shortens the widget, yet the sprout must not move up, so that it stays in
            // place when the splash gives way.
            EXPECT_NEAR(drawn.center().y(), size.height() / 2.0, 0.5);
            EXPECT_NEAR(drawn.center().x(), size.width() / 2.0, 0.5);
            EXPECT_DOUBLE_EQ(drawn.width(), side);
            // At least 2 % of the square must be inked: a side of 215 needs more than 924 pixels.
            // An empty or misplaced picture fails this.
            EXPECT_GT(inkedPixels(image, drawn.toRect(), inkThreshold), side * side / 50)
                << "the sprout is drawn";
            if (sprout->showsTitle()) {
                const QRectF title = sprout->titleRect().translated(view.screenWidget()->pos());
                EXPECT_DOUBLE_EQ(title.top(), drawn.bottom());
                EXPECT_GT(inkedPixels(image, title.toRect(), inkThreshold), 100) << "the title is drawn";
                // Qt keeps letter spacing in 1/64 point steps.
                EXPECT_NEAR(sprout->titleFont().letterSpacing(),
                            -0.05 * welcomeSproutSizes(QSizeF(size)).title, 1.0 / 64);
            }
        }
        if (auto* garden = dynamic_cast<GardenView*>(view.screenWidget())) {
            const qreal h = size.height();
            // The title's distance from the top: 540 is compact and gives 6, 780 gives 39 - 8 =
            // 31, and 800 gives 32.
            const qreal gap = h <= 650 ? 6 : std::max(0.05 * h - 8, 6.0);
            EXPECT_EQ(garden->placement().title, QRectF(0, gap, garden->width(), 44));
            const QRect title = garden->placement().title.translated(garden->pos()).toRect();
            EXPECT_GT(inkedPixels(image, title, inkThreshold), 100);
            EXPECT_EQ(garden->branchButton().text(), u"Ada"_s);
            EXPECT_EQ(garden->branchButton().toolTip(), u"回到整棵树"_s);
            EXPECT_GE(garden->branchButton().height(), 48);
            EXPECT_TRUE(garden->originLine().isVisible());
            // The origin line starts 2 points under the button; the + 1 steps past
            // QRect::bottom(), which is still inside it.
            EXPECT_EQ(garden->originLine().geometry().top(),
                      garden->branchButton().geometry().bottom() + 1 + 2);
        }
    }
};

TEST_F(ScreenRenderTest, EveryScreenAtThreeWindowSizes) {
    // Onboarding: nothing stored yet, no settings button.
    makeStore();
    showRoot({540, 780});
    renderScreens({{WrenfalScreen::splash(), "splash"},
                   {WrenfalScreen::chooseLanguage(), "language"},
                   {WrenfalScreen::askName(), "name"},
                   {WrenfalScreen::intro(0), "intro0"}},
                  true);
    // The view goes before the store that it was built over, and both go before gardenStore()
    // makes the next store.
    root_.reset();
    store_.reset();
    settle();

    // A returning user: the first welcome, then the garden, then a call.
    WrenfalStore& store = gardenStore();
    showRoot({540, 780});
    renderScreens({{WrenfalScreen::welcomeHome(), "welcome"}, {WrenfalScreen::garden(), "garden"}}, true);
    store.setScreen(WrenfalScreen::garden());
    flush();
    // The voice screen is reached through the talk button, so a real session stands behind the
    // render and its status text can be set.
    root().footer().talkButton().click();
    ASSERT_TRUE(spinUntil([&] { return store.screen() == WrenfalScreen::voice(); }));
    calls_.last().state(u"交谈中"_s);
    renderScreens({{WrenfalScreen::voice(), "voice"}}, false);
}

// In a call, M mutes from anywhere in the window: the store, the session and the screen agree.
TEST_F(ScreenRenderTest, MMutesTheCallFromTheWindowAndTheCallScreenSaysSo) {
    // The chosen microphone has gone: the call records from the default and the screen says so.
    preferences_->saveMicrophone(u"usb-desk-mic"_s);
    // The microphone is saved before the store is started, so the choice is in place by then.
    WrenfalStore& store = gardenStore();
    RootView& view = showRoot({540, 780});
    store.setScreen(WrenfalScreen::garden());
    flush();
    view.footer().talkButton().click();
    ASSERT_TRUE(spinUntil([&] { return store.screen() == WrenfalScreen::voice(); }));
    calls_.last().state(u"交谈中"_s);
    flush();
    auto* call = dynamic_cast<VoiceCallView*>(view.screenWidget());
    ASSERT_NE(call, nullptr);
    // The request carries an empty name and not the missing device's, and the note tells the user
    // why.
    EXPECT_EQ(calls_.last().request.microphone, QString());
    EXPECT_EQ(call->noteText(), u"所选的麦克风不在了，改用系统默认"_s);
    keepRender(root().grab().toImage(), u"shell_voice_microphone_gone_540x780"_s);
    QApplication::setActiveWindow(&view);
    // The key goes to the root view and not to the call screen or its button. The window is made
    // active first, because Qt's shortcuts depend on it.
    QTest::keyClick(&view, Qt::Key_M);
    EXPECT_TRUE(store.microphoneMuted());
    EXPECT_EQ(calls_.last().mutes, std::vector<bool>{true});
    EXPECT_TRUE(call->muted());
    // The muted note takes the place of the one about the missing microphone, which comes back
    // when the call is unmuted below.
    EXPECT_EQ(call->noteText(), u"麦克风已静音"_s);
    EXPECT_EQ(call->muteButton()->accessibleName(), u"取消静音"_s);
    for (const QSize size : {QSize(540, 780), QSize(380, 540), QSize(1000, 800)}) {
        root().resize(size);
        flush();
        keepRender(root().grab().toImage(),
                   u"shell_voice_muted_%1x%2"_s.arg(size.width()).arg(size.height()));
    }
    store.setLanguage(WrenfalLanguage::en);
    EXPECT_EQ(call->noteText(), u"Microphone muted"_s);
    EXPECT_EQ(call->muteButton()->accessibleName(), u"Unmute"_s);
    QTest::keyClick(&view, Qt::Key_M);
    EXPECT_FALSE(store.microphoneMuted());
    // The session keeps the whole history, so this also shows that each key press reached it
    // exactly once.
    EXPECT_EQ(calls_.last().mutes, (std::vector<bool>{true, false}));
    EXPECT_EQ(call->noteText(), u"The chosen microphone isn’t there. Using the system default."_s);
    root().resize({380, 540});
    flush();
    keepRender(root().grab().toImage(), u"shell_voice_microphone_gone_en_380x540"_s);
}

TEST_F(ScreenRenderTest, BranchNameReturnsToTheWholeTreeAndIsUnderlinedUnderThePointer) {
    WrenfalStore& store = gardenStore();
    RootView& view = showRoot({540, 780});
    // Valid to the end of the test: opening and closing a conversation keeps the garden as the
    // screen and just hides parts of it.
    auto* garden = dynamic_cast<GardenView*>(view.screenWidget());
    ASSERT_NE(garden, nullptr);
    PaperTextButton& branch = garden->branchButton();
    EXPECT_FALSE(branch.isUnderlined());
    QEnterEvent enter{QPointF(5, 5), QPointF(5, 5), QPointF(5, 5)};
    QApplication::sendEvent(&branch, &enter);
    EXPECT_TRUE(branch.isUnderlined());
    keepRender(view.grab().toImage(), u"shell_garden_branch_hovered"_s);

    // The store counts tree resets. Comparing with the count before the click shows that one click
    // asks for exactly one reset.
    const qint64 nonce = store.treeResetNonce();
    branch.click();
    EXPECT_EQ(store.treeResetNonce(), nonce + 1);

    // Reading a conversation hides the branch name; closing it brings it back.
    ASSERT_FALSE(store.tree()->timeline.empty());
    store.show(store.tree()->timeline.front().conversation, std::nullopt);
    ASSERT_TRUE(store.selectedCall().has_value());
    // Read without flush(): the branch name has to react to the store's selection at once.
    EXPECT_FALSE(branch.isVisible());
    store.closeReading();
    EXPECT_TRUE(branch.isVisible());
}

TEST_F(ScreenRenderTest, GardenWithoutSnapshotShowsAnEmptyBranchAndNoOrigin) {
    WrenfalStore& store = makeStore(); // no refresh has run: no snapshot
    store.setScreen(WrenfalScreen::garden());
    RootView& view = showRoot({540, 780});
    auto* garden = dynamic_cast<GardenView*>(view.screenWidget());
    ASSERT_NE(garden, nullptr);
    // Without a snapshot there is no name to show, so the button must cope with an empty text.
    EXPECT_EQ(garden->branchButton().text(), QString());
    EXPECT_FALSE(garden->originLine().isVisible());
}

} // namespace
} // namespace wrenfal::testing
