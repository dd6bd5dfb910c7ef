/*
 * Draws a greeting that changes language with time and reports the language picked. Each frame
 * moves shownAt_, from which the language and opacity are derived, unless a press or a keyboard
 * pin holds them. Two buttons that paint nothing cover the page to carry focus and accessible
 * names, while the pointer goes through them to the page. Both ways of picking meet in choose(),
 * which runs the callback last.
 */
#include "ui/onboarding/choose_language_view.h"

#include "paper/painted_button.h"
#include "paper/paper_theme.h"
#include "paper/reduce_motion.h"
#include "paper/wrapped_text.h"
#include "prefs/strings.h"
#include "ui/onboarding/onboarding_metrics.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <array>
#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace {

// The languages in Tab order: the greeting starts in English.
constexpr std::array<WrenfalLanguage, 2> choiceOrder{WrenfalLanguage::en, WrenfalLanguage::zhCN};

// One language for the keyboard and screen readers. The page draws the greeting and takes the pointer.
class LanguageChoice : public PaintedButton {
public:
    LanguageChoice(std::function<void(bool)> onKeyboardFocus, QWidget* parent)
        : PaintedButton(parent)
        , onKeyboardFocus_(std::move(onKeyboardFocus)) {
        // The choices cover the whole page, so without this the upper one would take every click
        // meant for the page.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {}
    void focusInEvent(QFocusEvent* event) override {
        PaintedButton::focusInEvent(event);
        const Qt::FocusReason reason = event->reason();
        // Only focus reached by Tab or Shift+Tab pins the greeting. The focus given in showEvent()
        // has another reason, so the greeting goes on alternating after it.
        onKeyboardFocus_(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason);
    }
    void focusOutEvent(QFocusEvent* event) override {
        PaintedButton::focusOutEvent(event);
        // When Tab moves between the choices, this unpins the old one before the new one's
        // focusInEvent() pins its own.
        onKeyboardFocus_(false);
    }

private:
    std::function<void(bool)> onKeyboardFocus_;
};

std::size_t choiceIndex(WrenfalLanguage language) {
    return language == choiceOrder[0] ? 0 : 1;
}

} // namespace

ChooseLanguageView::ChooseLanguageView(FrameClock& clock, const ReduceMotion& reduceMotion, OnSelect onSelect,
                                       const QWidget* window, QWidget* parent)
    : QWidget(parent)
    , clock_(clock)
    , frames_(clock, this)
    , reduceMotion_(reduceMotion)
    , onSelect_(std::move(onSelect))
    , startDate_(clock.now())
    , shownAt_(startDate_)
    , window_(window) {
    setCursor(Qt::PointingHandCursor);
    // Creation order is also Tab order, as new children join the end of the focus chain.
    for (std::size_t index = 0; index < choiceOrder.size(); ++index) {
        const WrenfalLanguage language = choiceOrder[index];
        auto* choice = new LanguageChoice(
            [this, language](bool keyboard) { pin(keyboard ? std::optional(language) : std::nullopt); },
            this);
        choice->setAccessibleName(WrenfalStrings::t(u"Wrenfal 欢迎你"_s, language));
        choice->setAccessibleDescription(WrenfalStrings::t(u"轻触屏幕任意位置继续"_s, language));
        connect(choice, &QAbstractButton::clicked, this, [this, language] { choose(language); });
        choices_[index] = choice;
    }
    // onFrame() cannot notice this switch: it compares two opacities that both use the new
    // setting. The repaint has to be asked for here.
    connect(&reduceMotion_, &ReduceMotion::changed, this, qOverload<>(&QWidget::update));
}

ChooseLanguageView::~ChooseLanguageView() {
    // The choices go first, while this is still a whole view: losing the focus as they go calls back here.
    for (QAbstractButton*& choice : choices_) {
        // The slot is nulled before the button is deleted, so choices_ holds no dangling pointer
        // during the callback.
        delete std::exchange(choice, nullptr);
    }
}

double ChooseLanguageView::secondsAt(FrameTime time) const {
    return secondsBetween(startDate_, time);
}

WrenfalLanguage ChooseLanguageView::shownLanguage() const {
    // A pin outranks the time. The pressed language is not considered here; paintEvent() and
    // select() put it first themselves.
    return pinnedLanguage_.value_or(Onboarding::shownLanguage(secondsAt(shownAt_)));
}

QAbstractButton* ChooseLanguageView::choice(WrenfalLanguage language) const {
    return choices_[choiceIndex(language)];
}

void ChooseLanguageView::pin(std::optional<WrenfalLanguage> language) {
    // A choice reached by Tab holds the greeting in its language, so what Return picks is what shows.
    pinnedLanguage_ = language;
    update();
}

qreal ChooseLanguageView::columnOpacity() const {
    // Held greetings show at full strength, so the one being picked does not fade under the finger
    // or the focus.
    if (pressedLanguage_ || pinnedLanguage_) {
        return 1;
    }
    return Onboarding::greetingOpacity(secondsAt(shownAt_), reduceMotion_.isOn());
}

void ChooseLanguageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        choice(shownLanguage())->setFocus(Qt::OtherFocusReason);
    }
    // The greeting never stands still: it fades or switches language every few seconds.
    frames_.start([this](FrameTime time) { onFrame(time); });
    // Catches up at once instead of waiting for the first frame. startDate_ is not reset, so time
    // spent hidden counts too.
    onFrame(clock_.now());
}

void ChooseLanguageView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frames_.stop();
}

void ChooseLanguageView::onFrame(FrameTime time) {
    // Both values are taken before shownAt_ moves, to compare with those after it. A frame that
    // changes neither language nor opacity causes no repaint.
    const WrenfalLanguage language = shownLanguage();
    const qreal opacity = columnOpacity();
    shownAt_ = time;
    if (language != shownLanguage() || opacity != columnOpacity()) {
        update();
    }
}

// Runs on the press and again on each move with the button held, but only the first call sets the
// language. If English shows at the press and the greeting's time for Chinese comes while the
// button is down, English stays. The time is brought up to now first, so the choice is not a frame
// old.
void ChooseLanguageView::touch() {
    onFrame(clock_.now());
    if (!pressedLanguage_) {
        pressedLanguage_ = shownLanguage();
        update();
    }
}

void ChooseLanguageView::select() {
    onFrame(clock_.now());
    // Without a recorded press, the language showing now is picked.
    choose(pressedLanguage_.value_or(shownLanguage()));
}

void ChooseLanguageView::choose(WrenfalLanguage language) {
    // Cleared before the callback runs, so the greeting alternates again if the page stays.
    pressedLanguage_.reset();
    update();
    // The callback usually replaces this page, so nothing of it is touched afterwards.
    if (const OnSelect onSelect = onSelect_) {
        onSelect(language);
    }
}

void ChooseLanguageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Screen readers place the choices where the greeting is read.
    for (QAbstractButton* choice : choices_) {
        choice->setGeometry(rect());
    }
}

void ChooseLanguageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        touch();
    }
}

void ChooseLanguageView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        touch();
    }
}

void ChooseLanguageView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        select();
    }
}

void ChooseLanguageView::paintEvent(QPaintEvent*) {
    const Onboarding::ChooseLanguageMetrics metrics =
        Onboarding::chooseLanguageMetrics(window_ ? window_->size() : size());
    const WrenfalLanguage language = pressedLanguage_.value_or(shownLanguage());
    const qreal textWidth = width() - 2 * Onboarding::greetingPadding;
    const WrappedText greeting(WrenfalStrings::t(u"Wrenfal 欢迎你"_s, language),
                               PaperTheme::serif(metrics.greetingSize), textWidth, Qt::AlignHCenter);
    const WrappedText hint(WrenfalStrings::t(u"轻触屏幕任意位置继续"_s, language),
                           PaperTheme::serif(Onboarding::hintFontSize), textWidth, Qt::AlignHCenter);
    const qreal columnHeight = greeting.height() + metrics.hintSpacing + hint.height();
    // With a greeting of 60, a spacing of 20 and a hint of 20 the column is 100 high; in a page of
    // 700 it starts at 300 and the hint at 380.
    const qreal top = (height() - columnHeight) / 2;

    QPainter painter(this);
    painter.fillRect(rect(), PaperTheme::paper);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Set after the background is filled, so only the text fades and the paper stays opaque.
    painter.setOpacity(columnOpacity());
    painter.setPen(PaperTheme::ink);
    greeting.draw(painter, QPointF(Onboarding::greetingPadding, top));
    painter.setPen(PaperTheme::advanceText);
    hint.draw(painter, QPointF(Onboarding::greetingPadding, top + greeting.height() + metrics.hintSpacing));
}

} // namespace wrenfal
