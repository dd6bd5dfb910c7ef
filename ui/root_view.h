#pragma once

// The window's content: paper everywhere, the current screen in a centred column at most 580 wide, the
// settings button in the column's top-right corner, the footer under the screens that have one, the
// settings sheet, and the two start-up fades (the splash fading out, the welcome controls fading in).

#include "paper/animated_value.h"
#include "paper/frame_clock.h"
#include "state/wrenfal_screen.h"
#include "ui/shell_context.h"

#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QDialog;
class QGraphicsOpacityEffect;

namespace wrenfal {

class SettingsButton;
class WrenfalFooterView;

// The light scheme in paper colours, whatever the desktop's setting.
QPalette paperPalette();

// Whether a window content height is compact (650 or less).
constexpr bool isCompactHeight(qreal height) {
    return height <= 650;
}

// Inset of the settings button from the top of the window.
qreal settingsButtonTopInset(qreal windowHeight);

// Whether the footer sits under `screen`.
bool screenHasFooter(const WrenfalScreen& screen);

class RootView : public QWidget {
public:
    static constexpr EasingTiming splashFadeTiming{EasingCurve::easeIn, 0.18, 0.26};
    static constexpr EasingTiming welcomeFadeTiming{EasingCurve::easeOut, 0, 0.55};

    explicit RootView(ShellContext context, QWidget* parent = nullptr);

    bool isCompact() const { return isCompactHeight(height()); }
    // The centred column holding the screen and the footer.
    QRect columnRect() const;
    QRect screenRect() const;

    // The current screen's widget and the screen it shows.
    QWidget* screenWidget() const { return screenWidget_; }
    const WrenfalScreen& shownScreen() const { return shownScreen_; }
    WrenfalFooterView& footer() const { return *footer_; }
    SettingsButton& settingsButton() const { return *settingsButton_; }
    // The open settings sheet, or null.
    QDialog* settingsSheet() const;

    // Opacities now: the splash screen's, and the welcome title's, footer's and settings button's.
    double splashOpacity() const;
    double controlsOpacity() const;
    bool welcomeControlsVisible() const { return welcomeControls_.target() > 0; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double splashTarget() const;
    bool controlsFadeApplies() const;
    void showScreen(bool firstDisplay);
    void readPreferencesButton();
    void onSplashFadingOutChanged();
    void onReduceMotionChanged();
    void presentSettings();
    void onSheetFinished();
    void followFrames();
    void onFrame(FrameTime time);
    void applyOpacities(FrameTime now);
    void relayout();

    ShellContext context_;
    FrameSubscription frames_;
    WrenfalScreen shownScreen_;
    QWidget* screenWidget_ = nullptr;
    QPointer<QGraphicsOpacityEffect> splashEffect_;
    WrenfalFooterView* footer_;
    QGraphicsOpacityEffect* footerEffect_;
    SettingsButton* settingsButton_;
    QPointer<QDialog> sheet_;

    AnimatedValue splash_;
    // welcomeControlsVisible: 0 or 1, eased while it fades in.
    AnimatedValue welcomeControls_{0};
};

} // namespace wrenfal
