/*
 * Tests the root view as a whole: which screen and footer it shows, how both share the window, and
 * how fades, the settings sheet and focus behave when the store changes. The store leads and the
 * view follows, so a test changes the store or clicks a control, calls flush() so that replaced
 * widgets are really gone, and then compares the two. Fades are sampled by stepping the manual
 * clock. Tests that run in rounds drop the root view, then the store, and settle before starting
 * again.
 */
#include "paper/painted_button.h"
#include "paper/paper_text_button.h"
#include "paper/paper_theme.h"
#include "paper/sprout_view.h"
#include "render_support.h"
#include "shell_fixture.h"
#include "ui/call_view.h"
#include "ui/footer_view.h"
#include "ui/garden_view.h"
#include "ui/onboarding/ask_name_view.h"
#include "ui/onboarding/choose_language_view.h"
#include "ui/onboarding/intro_view.h"
#include "ui/settings_button.h"
#include "ui/sprout_screen.h"
#include "ui/talk_button.h"

#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QTest>
#include <cmath>

using namespace Qt::StringLiterals;

namespace wrenfal::testing {
namespace {

using Kind = WrenfalScreen::Kind;

class RootViewTest : public ShellTest {};

TEST_F(RootViewTest, EachScreenShowsItsViewAndOnlyWelcomeGardenAndVoiceHaveTheFooter) {
    struct Case {
        WrenfalScreen screen;
        bool footer;
        const char* view;
    };
    // The order matters. The two intro scenes are neighbours, so the second must reuse the page,
    // while each other step changes the kind, starting from the garden that the store opens on.
    const Case cases[] = {
        {WrenfalScreen::intro(0), false, "intro"},  {WrenfalScreen::intro(2), false, "intro"},
        {WrenfalScreen::splash(), false, "sprout"}, {WrenfalScreen::chooseLanguage(), false, "language"},
        {WrenfalScreen::askName(), false, "name"},  {WrenfalScreen::welcomeHome(), true, "sprout"},
        {WrenfalScreen::garden(), true, "garden"},  {WrenfalScreen::voice(), true, "voice"},
    };
    WrenfalStore& store = gardenStore();
    RootView& view = showRoot({540, 780});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        SCOPED_TRACE(static_cast<int>(c.screen.kind));
        // A QPointer turns null when its widget is destroyed, so it can be checked after the
        // change, where a plain pointer would dangle.
        const QPointer<QWidget> before = view.screenWidget();
        // Worked out before the store changes, as shownScreen() gives the new screen afterwards.
        const bool sameKind = view.shownScreen().kind == c.screen.kind;
        store.setScreen(c.screen);
        flush();
        if (sameKind) {
            EXPECT_EQ(before.data(), view.screenWidget()) << "the next intro scene is the same page";
        } else {
            EXPECT_TRUE(before.isNull()) << "the old screen is gone";
        }
        ASSERT_NE(view.screenWidget(), nullptr);
        EXPECT_EQ(view.shownScreen(), c.screen);
        EXPECT_TRUE(view.screenWidget()->isVisible());
        EXPECT_EQ(view.footer().isVisible(), c.footer);

        QWidget* screen = view.screenWidget();
        // Splash and welcome share a class, so both come out as "sprout" and are told apart below
        // by what they draw.
        const std::string kind = qobject_cast<WelcomeSproutScreen*>(screen)  ? "sprout"
                                 : dynamic_cast<GardenView*>(screen)         ? "garden"
                                 : dynamic_cast<VoiceCallView*>(screen)      ? "voice"
                                 : dynamic_cast<IntroView*>(screen)          ? "intro"
                                 : dynamic_cast<ChooseLanguageView*>(screen) ? "language"
                                 : dynamic_cast<AskNameView*>(screen)        ? "name"
                                                                             : "other";
        EXPECT_EQ(kind, c.view);
        if (auto* sprout = qobject_cast<WelcomeSproutScreen*>(screen)) {
            // The splash draws the ink animation, the welcome the finished picture with the title.
            const bool splash = c.screen.kind == Kind::splash;
            EXPECT_EQ(sprout->showsTitle(), !splash);
            EXPECT_EQ(dynamic_cast<SproutInkView*>(&sprout->sprout()) != nullptr, splash);
            EXPECT_EQ(dynamic_cast<SproutStaticImage*>(&sprout->sprout()) != nullptr, !splash);
        }

        // The screen takes what the footer leaves of the column.
        const int footerHeight = c.footer ? view.footer().height() : 0;
        // The screen and the footer together fill the 540 x 780 window without gap or overlap.
        // Without a footer the screen has the full height.
        EXPECT_EQ(screen->geometry(), QRect(0, 0, 540, 780 - footerHeight));
        if (c.footer) {
            EXPECT_EQ(view.footer().geometry(), QRect(0, 780 - footerHeight, 540, footerHeight));
        }
    }
}

TEST_F(RootViewTest, CompactBelow651PointsHigh) {
    struct Case {
        int height;
        bool compact;
        int settingsTop;
        qreal disc;
        int footerTop;
        int footerBottom;
    };
    // Both sides of the limit are covered: 650 is still compact and 651 is not. In a tall window
    // the settings button's top is 0.05 of the height less 8, so 780 gives 31 and 1000 gives 42; a
    // compact window fixes it at 6.
    const Case cases[] = {
        {540, true, 6, 50, 5, 12},    {650, true, 6, 50, 5, 12},
        {651, false, 25, 62, 14, 28}, // 0.05 * 651 - 8 = 24.55
        {780, false, 31, 62, 14, 28}, {1000, false, 42, 62, 14, 28},
    };
    gardenStore();
    RootView& view = showRoot({540, 780});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        // One view goes through all the heights, so the change into the compact layout and the one
        // back out of it are both tested on living widgets.
        view.resize(540, c.height);
        flush();
        EXPECT_EQ(view.isCompact(), c.compact);
        // 27 is 5 % of the width of 540, and 44 is the button's own side, which puts its left edge
        // at 469.
        EXPECT_EQ(view.settingsButton().geometry(), QRect(540 - 27 - 44, c.settingsTop, 44, 44));
        EXPECT_EQ(view.footer().compactHeight(), c.compact);
        const TalkButton& talk = view.footer().talkButton();
        EXPECT_EQ(talk.discDiameter(), c.disc);
        EXPECT_EQ(talk.discRect().height(), c.disc);
        // No notice and no link: the talk button's content starts at the footer's top inset, and the
        // footer ends its bottom inset under the label.
        const QRect content = geometryIn(talk, view.footer())
                                  .marginsRemoved(QMargins(talk.contentMargin(), talk.contentMargin(),
                                                           talk.contentMargin(), talk.contentMargin()));
        EXPECT_EQ(content.top(), c.footerTop);
        // Measured from the last drawn row and not from the widget's edge, since the button keeps
        // a margin around its content for the hover growth.
        EXPECT_EQ(view.footer().height() - (content.bottom() + 1), c.footerBottom);
        EXPECT_EQ(view.footer().geometry().bottom() + 1, c.height);
    }
}

TEST_F(RootViewTest, WideWindowKeepsTheColumn580WideWithPaperAcrossTheWindow) {
    gardenStore();
    RootView& view = showRoot({1000, 800});
    // (1000 - 580) / 2 leaves 210 on each side, so the column ends at 790.
    EXPECT_EQ(view.columnRect(), QRect(210, 0, 580, 800));
    EXPECT_EQ(view.screenWidget()->geometry().left(), 210);
    EXPECT_EQ(view.screenWidget()->width(), 580);
    EXPECT_EQ(view.footer().geometry().left(), 210);
    EXPECT_EQ(view.footer().width(), 580);
    // In the column's corner, inset by 5 % of the whole window's width: 790 - 50.
    EXPECT_EQ(view.settingsButton().geometry(), QRect(740 - 44, 32, 44, 44));

    const QImage image = view.grab().toImage();
    // All four points lie outside the column, left of 210 or right of 790, where no child widget
    // paints.
    for (const QPoint at : {QPoint(2, 2), QPoint(100, 790), QPoint(997, 400), QPoint(900, 2)}) {
        EXPECT_EQ(QColor(image.pixel(at)), PaperTheme::paper) << at.x() << "," << at.y();
    }
    const TalkButton& talk = view.footer().talkButton();
    const QPointF disc = geometryIn(talk, view).topLeft() + talk.discRect().center();
    // 22 above the centre is inside the disc, whose radius is 31, but clear of the icon, whose
    // tallest bar reaches 13.
    EXPECT_EQ(QColor(image.pixel((disc + QPointF(0, -22)).toPoint())), PaperTheme::circleBg);
    EXPECT_NEAR(disc.x(), 500, 1);
    // The sliders icon is drawn in the middle 22 x 22 of the button.
    const QRect icon = view.settingsButton().iconRect().translated(view.settingsButton().pos()).toRect();
    EXPECT_GT(inkedPixels(image, icon, 40), 40);
    keepRender(image, u"shell_wide_garden"_s);
}

TEST_F(RootViewTest, InsetsFollowTheWindowWhenOnlyItsWidthChangesAbove580) {
    WrenfalStore& store = makeStore();
    // Set before the root view is made, so the view opens on the intro and the pointer below stays
    // valid for the whole test.
    store.setScreen(WrenfalScreen::intro(0));
    RootView& view = showRoot({1000, 800});
    auto* intro = dynamic_cast<IntroView*>(view.screenWidget());
    ASSERT_NE(intro, nullptr);
    clock_.advance(5000); // the sprout and the text have come in, for the renders
    // The column is 580 wide at all three widths, so the page gets no new size of its own and has
    // to learn of the window's width in another way. Without that, the skip button would keep its
    // old inset.
    for (const int width : {1000, 1200, 700}) {
        SCOPED_TRACE(width);
        view.resize(width, 800);
        flush();
        ASSERT_EQ(view.screenWidget()->width(), 580) << "the page keeps the column's width";
        // 5 % of the whole window in from the column's right edge, like the settings button.
        const QRect skip = geometryIn(*intro->skipButton(), view);
        // At 1000 the column ends at 790 and the inset is 50, giving 740. At 1200 it is 890 - 60 =
        // 830, and at 700 it is 640 - 35 = 605.
        EXPECT_EQ(skip.right() + 1, view.columnRect().right() + 1 - qRound(0.05 * width));
        EXPECT_EQ(skip.top(), qRound(0.04 * 800));
        keepRender(view.grab().toImage(), u"shell_intro0_widened_%1x800"_s.arg(width));
    }
}

TEST_F(RootViewTest, WelcomeControlsFadeInTogetherUnlessMotionIsReduced_WithManualClock) {
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce);
        reduceMotion_.setOn(reduce);
        // The second round must not find what the first left in the folder. With a name but no
        // conversations, the store goes to the welcome and not to the garden.
        std::filesystem::remove_all(folder());
        saveName("Ada");
        WrenfalStore& store = makeStore();
        // The view is made before the store starts, so it sees the change from splash to welcome
        // that sets off the fade.
        RootView& view = showRoot({540, 780});
        EXPECT_EQ(view.shownScreen(), WrenfalScreen::splash());
        store.start();
        // No frames are drawn here, so the test itself reports the end of the splash animation.
        store.markSplashAnimationFinished();
        ASSERT_TRUE(spinUntil([&] { return store.screen() == WrenfalScreen::welcomeHome(); }));
        ASSERT_TRUE(store.welcomeFadeIn());
        EXPECT_TRUE(sleeper_.requests.empty()) << "the welcome fades in instead of the splash fading out";
        flush();

        auto* welcome = qobject_cast<WelcomeSproutScreen*>(view.screenWidget());
        ASSERT_NE(welcome, nullptr);
        // Collects the four values that must move as one: the view's own, the title, the settings
        // button and the footer.
        const auto opacities = [&] {
            const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view.footer().graphicsEffect());
            // A disabled effect leaves the widget drawn in full, whatever opacity it still holds,
            // so it counts as 1.
            const double footer = effect->isEnabled() ? effect->opacity() : 1.0;
            return std::array<double, 4>{view.controlsOpacity(), welcome->titleOpacity(),
                                         view.settingsButton().contentOpacity(), footer};
        };
        const auto expectAll = [&](double expected, double tolerance) {
            for (const double opacity : opacities()) {
                EXPECT_NEAR(opacity, expected, tolerance);
            }
        };
        EXPECT_TRUE(view.welcomeControlsVisible());
        if (reduce) {
            // With reduced motion the controls are there from the start, and no frame is asked
            // for.
            expectAll(1, 0);
            EXPECT_FALSE(clock_.isRequested(&view));
        } else {
            expectAll(0, 0);
            // Half of the 550 ms fade; the second step below ends it, where the values must be
            // exactly 1.
            clock_.advance(275);
            expectAll(ease(EasingCurve::easeOut, 0.5), 1e-9);
            EXPECT_GT(view.controlsOpacity(), 0.5) << "ease-out is past half way at half time";
            clock_.advance(275);
            expectAll(1, 0);
            EXPECT_FALSE(clock_.isRequested(&view)) << "no frames once the fade is over";
        }
        // The view is dropped before the store it watches, and both before the next round changes
        // the motion setting and the folder.
        root_.reset();
        store_.reset();
        settle();
    }
}

TEST_F(RootViewTest, SplashFadesOutAfterItsDelayUnlessMotionIsReduced_WithManualClock) {
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce);
        reduceMotion_.setOn(reduce);
        std::filesystem::remove_all(folder());
        saveName("Ada");
        addCall(10, 2, true, true);
        // A fresh sleeper forgets the requests and the opened gate of the first round. In manual
        // mode it then holds the store on the splash, so the fade can be sampled for as long as
        // needed.
        sleeper_ = {};
        sleeper_.manual = true;
        WrenfalStore& store = makeStore();
        RootView& view = showRoot({540, 780});
        store.start();
        store.markSplashAnimationFinished();
        ASSERT_TRUE(spinUntil([&] { return store.splashFadingOut(); }));
        ASSERT_EQ(view.shownScreen(), WrenfalScreen::splash());
        // The effect belongs to the splash widget and goes with it, so drawn() must not be called
        // once the garden is shown.
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view.screenWidget()->graphicsEffect());
        ASSERT_NE(effect, nullptr);
        const auto drawn = [&] {
            return effect->isEnabled() ? effect->opacity() : 1.0;
        };

        if (reduce) {
            EXPECT_EQ(view.splashOpacity(), 1);
            // The clock moves past the delay and into what would be the fade, and the splash must
            // still be drawn in full.
            clock_.advance(300);
            EXPECT_EQ(drawn(), 1);
        } else {
            EXPECT_EQ(drawn(), 1);
            // The delay is 180 ms and the fade 260. The steps reach 170, still waiting; 310, which
            // is 130 into the fade and so its half; and 440, its end.
            clock_.advance(170);
            EXPECT_EQ(drawn(), 1) << "still in the 0.18 s delay";
            clock_.advance(140); // half of the 0.26 s fade
            EXPECT_NEAR(drawn(), 1 - ease(EasingCurve::easeIn, 0.5), 1e-9);
            EXPECT_GT(drawn(), 0.5) << "ease-in is slow at first";
            clock_.advance(130);
            EXPECT_EQ(drawn(), 0);
            EXPECT_EQ(view.splashOpacity(), 0);
        }
        // Ends the store's wait, which is what changes the screen; the faded opacity alone does
        // not.
        sleeper_.gate.releaseAll();
        ASSERT_TRUE(spinUntil([&] { return store.screen() == WrenfalScreen::garden(); }));
        flush();
        EXPECT_EQ(view.shownScreen(), WrenfalScreen::garden());
        // The new screen must not inherit the splash's effect, which had reached 0 and would hide
        // it.
        EXPECT_EQ(view.screenWidget()->graphicsEffect(), nullptr);
        root_.reset();
        store_.reset();
        settle();
    }
}

TEST_F(RootViewTest, ChoosingALanguageSavesItAndAsksForTheNameEvenWhenUnchanged) {
    for (const bool alreadyInUse : {true, false}) {
        SCOPED_TRACE(alreadyInUse);
        // Removes the saved language, so the page is shown again in the second round and the value
        // checked below can come from this round alone.
        settings_->remove(u"wrenfal.language"_s);
        WrenfalStore& store = makeStore();
        RootView& view = showRoot({540, 780});
        store.start();
        store.markSplashAnimationFinished();
        ASSERT_TRUE(spinUntil([&] { return store.screen() == WrenfalScreen::chooseLanguage(); }));
        flush();
        EXPECT_FALSE(view.settingsButton().isVisible());
        EXPECT_FALSE(view.footer().isVisible());

        auto* page = dynamic_cast<ChooseLanguageView*>(view.screenWidget());
        ASSERT_NE(page, nullptr);
        // Read before the store's language is changed. The click has to choose this language,
        // whatever the store holds by then.
        const WrenfalLanguage shown = page->shownLanguage();
        const WrenfalLanguage other =
            shown == WrenfalLanguage::en ? WrenfalLanguage::zhCN : WrenfalLanguage::en;
        store.setLanguage(alreadyInUse ? shown : other);
        int languageChanges = 0;
        // Connected after setLanguage(), so the count holds just the change made by the click:
        // none if the language was already in use, otherwise one.
        QObject::connect(store.language.changes(), &ChangeSignal::changed, [&] { ++languageChanges; });
        QTest::mouseClick(page, Qt::LeftButton, {}, page->rect().center());
        flush();
        EXPECT_EQ(store.language(), shown);
        EXPECT_EQ(languageChanges, alreadyInUse ? 0 : 1);
        // Saving must not hang on the change signal: when the language stays the same, no signal
        // comes, yet the choice has to be stored.
        EXPECT_EQ(settings_->value(u"wrenfal.language"_s).toString(), rawValue(shown)) << "saved in any case";
        EXPECT_EQ(store.screen(), WrenfalScreen::askName());
        EXPECT_EQ(view.shownScreen(), WrenfalScreen::askName());
        EXPECT_NE(dynamic_cast<AskNameView*>(view.screenWidget()), nullptr);
        root_.reset();
        store_.reset();
        settle();
    }
}

TEST_F(RootViewTest, SettingsButtonOpensTheSheetAndDismissingOnlyClosesIt) {
    WrenfalStore& store = gardenStore();
    RootView& view = showRoot({540, 780});
    SettingsButton& button = view.settingsButton();
    ASSERT_TRUE(button.isVisible());
    // Only focus reached by the keyboard draws a ring.
    button.setFocus(Qt::ActiveWindowFocusReason);
    EXPECT_FALSE(button.showsFocusRing());
    // Setting the focus on a widget that already has it sends no new focus event, so it is cleared
    // first for the Tab reason to arrive.
    button.clearFocus();
    button.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button.hasFocus());
    EXPECT_TRUE(button.showsFocusRing());
    button.clearFocus();
    EXPECT_FALSE(button.showsFocusRing());
    EXPECT_EQ(button.accessibleName(), u"设置"_s);
    store.setLanguage(WrenfalLanguage::en);
    EXPECT_EQ(button.accessibleName(), u"Settings"_s);
    EXPECT_EQ(view.settingsSheet(), nullptr);

    button.click();
    EXPECT_TRUE(store.settingsPresented());
    QDialog* sheet = view.settingsSheet();
    // Checked without flush(): the sheet has to exist as soon as the click returns.
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Its title follows the language while it is open.
    EXPECT_EQ(sheet->windowTitle(), u"Settings"_s);
    store.setLanguage(WrenfalLanguage::zhCN);
    EXPECT_EQ(sheet->windowTitle(), u"设置"_s);
    store.setLanguage(WrenfalLanguage::en);
    EXPECT_EQ(sheet->windowTitle(), u"Settings"_s);
    EXPECT_GE(sheet->width(), 460);
    EXPECT_GE(sheet->height(), 540);
    // QWidget::resize() keeps to the minimum size, so asking for 300 x 300 shows that one of at
    // least 460 x 540 is set.
    sheet->resize(300, 300);
    EXPECT_GE(sheet->width(), 460) << "the sheet cannot be made smaller";
    EXPECT_GE(sheet->height(), 540);
    const std::optional<QString> statusBefore = store.settingsStatusKey();
    // Closing destroys the sheet, so `sheet` must not be used after the flush below. The QPointer
    // shows that the dialog is gone and not just hidden.
    const QPointer<QDialog> first = sheet;
    sheet->reject();
    flush();
    EXPECT_FALSE(store.settingsPresented());
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(view.settingsSheet(), nullptr);
    // Dismissing must not leave a status message behind or clear one: it is not a way of saving.
    EXPECT_EQ(store.settingsStatusKey(), statusBefore);

    // The store closing the sheet closes the window too.
    store.openSettings();
    ASSERT_NE(view.settingsSheet(), nullptr);
    const QPointer<QDialog> second = view.settingsSheet();
    // The other direction: here the store's flag changes first and the window has to follow,
    // without anyone touching the dialog.
    store.setSettingsPresented(false);
    flush();
    EXPECT_TRUE(second.isNull());
    EXPECT_FALSE(store.settingsPresented());
}

TEST_F(RootViewTest, ReplacingTheFocusedPageLeavesNoButtonWithAFocusRing) {
    WrenfalStore& store = welcomeStore();
    RootView& view = showRoot({540, 780});
    store.setScreen(WrenfalScreen::intro(3));
    flush();
    // The last intro scene holds the keyboard (Return taps it) when the user taps it to go on.
    view.screenWidget()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(view.screenWidget()->hasFocus());

    // When the focused page goes away, Qt passes the focus on as if Tab had been pressed. A button
    // that received it this way would draw a ring although the user never touched the keyboard.
    store.setScreen(WrenfalScreen::welcomeHome());
    flush();
    // Looks through the whole tree of widgets, since the focus may land on a button at any depth,
    // in the footer as well as beside it.
    for (const PaintedButton* button : view.findChildren<PaintedButton*>()) {
        SCOPED_TRACE(button->accessibleName().toStdString());
        EXPECT_FALSE(button->showsFocusRing());
    }
}

TEST_F(RootViewTest, SettingsButtonAndFooterFollowTheCall) {
    WrenfalStore& store = gardenStore();
    RootView& view = showRoot({540, 780});
    ASSERT_TRUE(view.settingsButton().isVisible());
    view.footer().talkButton().click();
    ASSERT_TRUE(spinUntil([&] { return store.screen() == WrenfalScreen::voice(); }));
    flush();
    EXPECT_FALSE(view.settingsButton().isVisible()) << "no settings during a call";
    EXPECT_TRUE(view.footer().isVisible());
    auto* call = dynamic_cast<VoiceCallView*>(view.screenWidget());
    ASSERT_NE(call, nullptr);
    // Nothing has come from the session yet, so the screen shows the store's own connecting text
    // until state() replaces it.
    EXPECT_EQ(call->statusText(), u"正在连接"_s);
    calls_.last().state(u"交谈中"_s);
    EXPECT_EQ(call->statusText(), u"交谈中"_s);
    store.setLanguage(WrenfalLanguage::en);
    // The session sent its status in Chinese, but the screen translates it on display, so it
    // follows a language change in the middle of a call.
    EXPECT_EQ(call->statusText(), u"In conversation"_s);

    view.footer().talkButton().click();
    // The click alone does not bring the garden back: the session has to report that it closed.
    calls_.last().close(true);
    ASSERT_TRUE(spinUntil([&] { return store.screen() == WrenfalScreen::garden(); }));
    // The store may still be working after the screen has changed, so the test waits for it, then
    // flushes so that the call screen is gone before the settings button is checked.
    waitUntilIdle();
    flush();
    EXPECT_TRUE(view.settingsButton().isVisible());
    EXPECT_NE(dynamic_cast<GardenView*>(view.screenWidget()), nullptr);
}

} // namespace
} // namespace wrenfal::testing
