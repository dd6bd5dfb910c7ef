/*
 * Checks the main window's size, its paper background and when its settings command may be used.
 * Each test builds the store through the shared fixture, hands it to a window, shows that window
 * and spins the event loop until the store reacts. What is saved before makeStore decides the
 * first screen after the splash: a name and a call lead to the garden, an untouched fixture to
 * choosing a language. The command is enabled on the idle garden and disabled on the splash, in
 * onboarding and during a call.
 */
#include "app/main_window.h"
#include "paper/paper_theme.h"
#include "shell_fixture.h"
#include "ui/footer_view.h"
#include "ui/root_view.h"
#include "ui/talk_button.h"

#include <QAction>
#include <QDialog>
#include <QTest>

using namespace Qt::StringLiterals;

namespace wrenfal::testing {
namespace {

class MainWindowTest : public ShellTest {};

TEST_F(MainWindowTest, OpensAt540By780OnPaperAndCannotShrinkBelow380By540) {
    makeStore();
    MainWindow window(store());
    EXPECT_EQ(window.windowTitle(), u"Wrenfal"_s);
    EXPECT_EQ(window.objectName(), u"main"_s);
    EXPECT_EQ(window.size(), QSize(540, 780));
    EXPECT_EQ(window.minimumSize(), QSize(380, 540));
    EXPECT_EQ(window.centralWidget(), &window.rootView());
    EXPECT_EQ(window.palette().color(QPalette::Window), PaperTheme::paperWindowColor);

    // Building the window must not contact the service yet; the count goes from 0 to 1 after show.
    EXPECT_EQ(service_.statusRequests, 0);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return service_.statusRequests == 1; }))
        << "the store starts when the window appears";
    EXPECT_EQ(window.rootView().size(), QSize(540, 780)) << "no menu bar or title strip over the content";
    const QImage image = window.grab().toImage();
    // The samples lie a pixel or two inside the edges, where a frame or a strip of another colour
    // would show.
    for (const QPoint at : {QPoint(1, 1), QPoint(538, 1), QPoint(270, 2), QPoint(1, 778)}) {
        EXPECT_EQ(QColor(image.pixel(at)), PaperTheme::paper);
    }

    window.resize(100, 100);
    EXPECT_EQ(window.size(), QSize(380, 540));
}

TEST_F(MainWindowTest, SettingsCommandIsDisabledUntilThereIsAGardenAndDuringACall) {
    saveName("Ada");
    addCall(10, 2, true, true);
    WrenfalStore& store = makeStore();
    MainWindow window(store);
    QAction& settings = window.settingsAction();
    EXPECT_EQ(settings.text(), u"设置"_s);
    EXPECT_EQ(settings.shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_TRUE(window.actions().contains(&settings));
    EXPECT_FALSE(settings.isEnabled()) << "disabled on the splash";

    window.show();
    store.markSplashAnimationFinished();
    ASSERT_TRUE(spinUntil([&] { return store.screen() == WrenfalScreen::garden(); }));
    waitUntilIdle();
    EXPECT_TRUE(settings.isEnabled());
    store.setLanguage(WrenfalLanguage::en);
    EXPECT_EQ(settings.text(), u"Settings"_s);

    // The keyboard shortcut opens the sheet (and starts loading the voices).
    window.activateWindow();
    // Qt matches a window shortcut against the active window, so the key press below would be lost
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(store.settingsPresented());
    ASSERT_NE(window.rootView().settingsSheet(), nullptr);
    EXPECT_TRUE(spinUntil([&] { return store.voicesLoaded(); }));
    window.rootView().settingsSheet()->reject();
    flush();
    EXPECT_FALSE(store.settingsPresented());

    // From the start of a call until the refresh after it.
    window.rootView().footer().talkButton().click();
    ASSERT_TRUE(spinUntil([&] { return store.screen() == WrenfalScreen::voice(); }));
    EXPECT_FALSE(settings.isEnabled());
    settings.trigger();
    EXPECT_FALSE(store.settingsPresented()) << "a disabled command does nothing";
    // The button that started the call also ends it, but the garden comes back only after the call
    // has reported its close on the next line.
    window.rootView().footer().talkButton().click();
    calls_.last().close(true);
    ASSERT_TRUE(spinUntil([&] { return store.screen() == WrenfalScreen::garden(); }));
    waitUntilIdle();
    EXPECT_TRUE(settings.isEnabled());
}

TEST_F(MainWindowTest, SettingsCommandIsDisabledDuringOnboarding) {
    WrenfalStore& store = makeStore();
    MainWindow window(store);
    window.show();
    store.markSplashAnimationFinished();
    ASSERT_TRUE(spinUntil([&] { return store.screen() == WrenfalScreen::chooseLanguage(); }));
    EXPECT_FALSE(window.settingsAction().isEnabled());
    window.settingsAction().trigger();
    EXPECT_FALSE(store.settingsPresented());
}

} // namespace
} // namespace wrenfal::testing
