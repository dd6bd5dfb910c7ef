/*
 * Keeps the window's one page in step with the store: a centred column holding the current screen
 * above an optional footer, with the settings button in the corner. Store changes arrive through
 * the constructor's subscriptions and swap the screen, lay the page out again, or open and close
 * the settings sheet. Two animated values, for the splash and for the welcome controls, are read
 * from the shared clock; a frame callback runs while either moves, and applyOpacities writes both
 * to the widgets. A new screen has to exist before relayout and applyOpacities, which work on the
 * current one.
 */
#include "ui/root_view.h"

#include "paper/paper_theme.h"
#include "paper/reduce_motion.h"
#include "paper/window_sized.h"
#include "state/wrenfal_store.h"
#include "ui/footer_view.h"
#include "ui/garden_warmup.h"
#include "ui/screen_factory.h"
#include "ui/settings/settings_view.h"
#include "ui/settings_button.h"
#include "ui/sprout_screen.h"

#include <QApplication>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace wrenfal {

// Used for the root and again for the settings dialog, because a window does not inherit its
// parent's palette. Colours are set without a colour group, so they also hold for inactive and
// disabled widgets.
QPalette paperPalette() {
    QPalette palette;
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        palette.setColor(role, PaperTheme::paper);
    }
    palette.setColor(QPalette::AlternateBase, PaperTheme::paper);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText}) {
        palette.setColor(role, PaperTheme::ink);
    }
    palette.setColor(QPalette::ToolTipBase, PaperTheme::paper);
    palette.setColor(QPalette::PlaceholderText, PaperTheme::subtleStroke);
    palette.setColor(QPalette::Highlight, PaperTheme::settingsRule);
    palette.setColor(QPalette::HighlightedText, PaperTheme::ink);
    return palette;
}

qreal settingsButtonTopInset(qreal windowHeight) {
    // Outside compact heights, 800 gives 0.05 * 800 - 8 = 32; from 280 down the formula yields 6
    // or less, so the floor of 6 takes over.
    return isCompactHeight(windowHeight) ? 6 : std::max(0.05 * windowHeight - 8, 6.0);
}

bool screenHasFooter(const WrenfalScreen& screen) {
    switch (screen.kind) {
    case WrenfalScreen::Kind::welcomeHome:
    case WrenfalScreen::Kind::garden:
    case WrenfalScreen::Kind::voice:
        return true;
    case WrenfalScreen::Kind::intro:
    case WrenfalScreen::Kind::splash:
    case WrenfalScreen::Kind::chooseLanguage:
    case WrenfalScreen::Kind::askName:
        return false;
    }
    return false;
}

// The splash value starts at 0 if a fade is already under way with motion allowed, so a view built
// at that point does not replay it; otherwise it starts at 1.
RootView::RootView(ShellContext context, QWidget* parent)
    : QWidget(parent)
    , context_(context)
    , frames_(context.clock, this)
    , shownScreen_(context.store.screen())
    , footer_(new WrenfalFooterView(context.store, context.clock, this))
    , footerEffect_(new QGraphicsOpacityEffect(footer_))
    , settingsButton_(new SettingsButton(this))
    , splash_(context.reduceMotion.isOn() || !context.store.splashFadingOut() ? 1.0 : 0.0) {
    setPalette(paperPalette());
    setAutoFillBackground(false);
    footerEffect_->setEnabled(false);
    footer_->setGraphicsEffect(footerEffect_);

    WrenfalStore& store = context_.store;
    connect(settingsButton_, &QAbstractButton::clicked, this, [this] { context_.store.openSettings(); });
    store.screen.onChange(this, [this] { showScreen(false); });
    onAnyChange({&store.showPreferencesButton, &store.language}, this, &RootView::readPreferencesButton);
    store.splashFadingOut.onChange(this, &RootView::onSplashFadingOutChanged);
    store.welcomeFadeIn.onChange(this, [this] { applyOpacities(context_.clock.now()); });
    store.settingsPresented.onChange(this, &RootView::presentSettings);
    // The footer reads these first (it connected first) and changes its height.
    onAnyChange({&store.noticeKey, &store.showFinishPrevious, &store.talkButtonMode, &store.language}, this,
                &RootView::relayout);
    connect(&context_.reduceMotion, &ReduceMotion::changed, this, &RootView::onReduceMotionChanged);

    // The store may already hold a screen and a request for settings, so its present state is
    // applied once here.
    showScreen(true);
    readPreferencesButton();
    presentSettings();
}

QDialog* RootView::settingsSheet() const {
    return sheet_.data();
}

QRect RootView::columnRect() const {
    const int columnWidth = std::min(width(), static_cast<int>(PaperTheme::maxContentWidth));
    return {(width() - columnWidth) / 2, 0, columnWidth, height()};
}

QRect RootView::screenRect() const {
    const QRect column = columnRect();
    // isVisibleTo also holds before the window itself is shown, so the layout made in the
    // constructor already leaves room for the footer. The cap below keeps the height from going
    // negative: a footer of 120 in a column of 100 leaves 0.
    const int footerHeight = footer_->isVisibleTo(this) ? footer_->heightForWidth(column.width()) : 0;
    return column.adjusted(0, 0, 0, -std::min(footerHeight, column.height()));
}

double RootView::splashTarget() const {
    // With reduced motion the splash stays fully opaque until another screen replaces it.
    return context_.store.splashFadingOut() && !context_.reduceMotion.isOn() ? 0 : 1;
}

bool RootView::controlsFadeApplies() const {
    // Where this is false the controls count as fully opaque, so a value left over from a welcome
    // fade cannot dim another screen.
    return shownScreen_.kind == WrenfalScreen::Kind::welcomeHome && context_.store.welcomeFadeIn() &&
           !context_.reduceMotion.isOn();
}

double RootView::splashOpacity() const {
    return splash_.valueAt(context_.clock.now());
}

double RootView::controlsOpacity() const {
    return controlsFadeApplies() ? welcomeControls_.valueAt(context_.clock.now()) : 1.0;
}

void RootView::showScreen(bool firstDisplay) {
    const WrenfalScreen screen = context_.store.screen();
    // The next intro scene is the same page moving on (it follows the store itself); only another kind
    // of screen replaces the widget.
    const bool sameKind = screen.kind == shownScreen_.kind;
    // Stored after the comparison above, which would otherwise hold every time.
    shownScreen_ = screen;
    if (!firstDisplay && sameKind && screenWidget_ != nullptr) {
        return;
    }
    // The old screen may be the sender of the action that changed the screen: let it finish first.
    if (screenWidget_ != nullptr) {
        // Hiding the focused page would hand the keyboard on as if by Tab, and the next button would
        // wear a focus ring the user never asked for.
        if (screenWidget_->isAncestorOf(QApplication::focusWidget())) {
            // The root keeps the focus just for the swap; the search further down recognises it by
            // held == this and passes it on.
            setFocus(Qt::OtherFocusReason);
        }
        screenWidget_->hide();
        screenWidget_->deleteLater();
    }
    screenWidget_ = makeScreen(screen, context_, *this, this);
    if (screen.kind == WrenfalScreen::Kind::splash) {
        splashEffect_ = new QGraphicsOpacityEffect(screenWidget_);
        screenWidget_->setGraphicsEffect(splashEffect_);
        // While the splash shows, the garden's fonts and date formats are readied, so that its first
        // frames do not pay for them.
        QTimer::singleShot(0, this, [this] { warmGardenText(context_.store.language()); });
    }
    // Must precede relayout: screenRect takes off the footer's height only while the footer is
    // visible.
    footer_->setVisible(screenHasFooter(screen));

    if (!firstDisplay && screen.kind == WrenfalScreen::Kind::welcomeHome) {
        if (context_.store.welcomeFadeIn() && !context_.reduceMotion.isOn()) {
            const FrameTime now = context_.clock.now();
            // Starts the fade from clear even when an earlier welcome left the value at 1.
            welcomeControls_.jumpTo(0);
            welcomeControls_.animateTo(1, now, welcomeFadeTiming);
            followFrames();
        } else {
            welcomeControls_.jumpTo(1);
        }
    }

    // Placed before it is shown, so the new screen does not appear at a default size first.
    relayout();
    screenWidget_->show();
    // Tab follows what the eye sees: the settings button in the top corner, the screen, the footer.
    QWidget::setTabOrder(settingsButton_, screenWidget_);
    QWidget::setTabOrder(screenWidget_, footer_);
    // The root held the focus across the change, or nothing had it yet (the first screens have no
    // control); the root is no place for it (screen readers find nothing there). The screen's own
    // controls come first, the settings button last. Not by Tab: that would ring the control.
    const QWidget* held = window()->focusWidget();
    if (held == nullptr || held == this) {
        // The focus chain is a ring. The walk starts just after the settings button and ends on
        // reaching it again, whether or not it can take the focus. The old screen may still be in
        // the ring until its deferred deletion; being hidden, it is passed over.
        QWidget* next = settingsButton_->nextInFocusChain();
        for (bool done = false; !done; next = next->nextInFocusChain()) {
            done = next == settingsButton_;
            if (isAncestorOf(next) && next->isVisibleTo(this) && next->isEnabled() &&
                (next->focusPolicy() & Qt::TabFocus)) {
                next->setFocus(Qt::OtherFocusReason);
                done = true;
            }
        }
    }
    // The new screen was created later and so stacks above the button until this.
    settingsButton_->raise();
    applyOpacities(context_.clock.now());
}

void RootView::readPreferencesButton() {
    settingsButton_->setAccessibleName(context_.store.t(u"设置"_s));
    settingsButton_->setVisible(context_.store.showPreferencesButton());
    settingsButton_->raise();
}

void RootView::onSplashFadingOutChanged() {
    splash_.animateTo(splashTarget(), context_.clock.now(), splashFadeTiming);
    followFrames();
    applyOpacities(context_.clock.now());
}

void RootView::onReduceMotionChanged() {
    // A change of the setting takes effect without animation: the splash goes straight to its new
    // target, and a running welcome fade ends at once. Frames still running stop themselves in
    // onFrame.
    splash_.jumpTo(splashTarget());
    if (context_.reduceMotion.isOn()) {
        welcomeControls_.jumpTo(welcomeControls_.target());
    }
    applyOpacities(context_.clock.now());
}

void RootView::followFrames() {
    const FrameTime now = context_.clock.now();
    if (splash_.isMovingAt(now) || welcomeControls_.isMovingAt(now)) {
        frames_.start([this](FrameTime time) { onFrame(time); });
    }
}

void RootView::onFrame(FrameTime time) {
    // Applied before the check, so the last frame writes the end values.
    applyOpacities(time);
    if (!splash_.isMovingAt(time) && !welcomeControls_.isMovingAt(time)) {
        frames_.stop();
    }
}

void RootView::applyOpacities(FrameTime now) {
    if (splashEffect_) {
        const double opacity = splash_.valueAt(now);
        splashEffect_->setOpacity(opacity);
        // At full opacity the effect is switched off and the widget paints directly.
        splashEffect_->setEnabled(opacity < 1);
    }
    const double controls = controlsFadeApplies() ? welcomeControls_.valueAt(now) : 1.0;
    footerEffect_->setOpacity(controls);
    footerEffect_->setEnabled(controls < 1);
    settingsButton_->setContentOpacity(controls);
    // The cast gives null for other screens, which have no title to fade here.
    if (auto* sprout = qobject_cast<WelcomeSproutScreen*>(screenWidget_)) {
        sprout->setTitleOpacity(controls);
    }
}

void RootView::presentSettings() {
    // Flag and sheet already agree: nothing to do. This also ends the round trip when the user
    // closes the sheet, since onSheetFinished changes the flag and so leads back here.
    if (context_.store.settingsPresented() == (sheet_ != nullptr)) {
        return;
    }
    if (sheet_) {
        // Closing emits finished, and onSheetFinished does the clearing up.
        sheet_->close();
        return;
    }
    auto* sheet = new QDialog(this);
    sheet->setWindowTitle(context_.store.t(u"设置"_s));
    // The store is captured by reference and must outlive the sheet.
    context_.store.language.onChange(
        sheet, [sheet, &store = context_.store] { sheet->setWindowTitle(store.t(u"设置"_s)); });
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setPalette(paperPalette());
    sheet->setMinimumSize(SettingsLayout::minimumSheetSize);
    sheet->resize(SettingsLayout::minimumSheetSize);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeSettingsView(context_, sheet));
    connect(sheet, &QDialog::finished, this, &RootView::onSheetFinished);
    sheet_ = sheet;
    // open() returns at once, unlike exec(), so the result arrives through finished.
    sheet->open();
}

void RootView::onSheetFinished() {
    if (sheet_) {
        // Deferred, because this runs inside the dialog's own signal.
        sheet_->deleteLater();
        // Cleared before the store is told, so that presentSettings finds no sheet and does not
        // try to close it again.
        sheet_ = nullptr;
    }
    // Dismissing the sheet only closes it.
    context_.store.setSettingsPresented(false);
}

bool RootView::event(QEvent* event) {
    // The root has no QLayout, so a child's updateGeometry reaches it as this event; without it a
    // footer that changes height would keep its old place.
    if (event->type() == QEvent::LayoutRequest) {
        relayout();
    }
    return QWidget::event(event);
}

void RootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void RootView::relayout() {
    const QRect column = columnRect();
    const bool compact = isCompact();
    // Comes before screenRect, which asks the footer for a height that the compact setting may
    // change.
    footer_->setCompactHeight(compact);
    const QRect screen = screenRect();
    if (footer_->isVisibleTo(this)) {
        // Bottoms are inclusive: in a window 700 high with a footer of 80, the screen ends at row
        // 619, the footer starts at 620 and its height is 699 - 619 = 80.
        footer_->setGeometry(column.left(), screen.bottom() + 1, column.width(),
                             column.bottom() - screen.bottom());
    }
    if (screenWidget_ != nullptr) {
        screenWidget_->setGeometry(screen);
        // Some screens measure themselves by the window: above 580 its width can change while their own
        // size does not.
        if (auto* sized = dynamic_cast<WindowSized*>(screenWidget_)) {
            sized->relayout();
        }
    }
    // The inset is a share of the window, not of the column: 20 pixels at a width of 400.
    const int right = column.right() + 1 - static_cast<int>(std::lround(0.05 * width()));
    const int top = static_cast<int>(std::lround(settingsButtonTopInset(height())));
    settingsButton_->move(right - SettingsButton::side, top);
}

void RootView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Covers the strips beside the column too, as automatic background filling is off.
    painter.fillRect(rect(), PaperTheme::paper);
}

} // namespace wrenfal
