#include "ui/onboarding/choose_language_view.h"

#include "paper/paper_theme.h"
#include "paper/reduce_motion.h"
#include "paper/wrapped_text.h"
#include "prefs/strings.h"
#include "ui/onboarding/onboarding_metrics.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <utility>

using namespace Qt::StringLiterals;

namespace wrenfal {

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
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(&reduceMotion_, &ReduceMotion::changed, this, qOverload<>(&QWidget::update));
}

double ChooseLanguageView::secondsAt(FrameTime time) const {
    return secondsBetween(startDate_, time);
}

WrenfalLanguage ChooseLanguageView::shownLanguage() const {
    return Onboarding::shownLanguage(secondsAt(shownAt_));
}

qreal ChooseLanguageView::columnOpacity() const {
    if (pressedLanguage_) {
        return 1;
    }
    return Onboarding::greetingOpacity(secondsAt(shownAt_), reduceMotion_.isOn());
}

void ChooseLanguageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        setFocus(Qt::OtherFocusReason); // Return or Space then touch the page too
    }
    // The greeting never stands still: it fades or switches language every few seconds.
    frames_.start([this](FrameTime time) { onFrame(time); });
    onFrame(clock_.now());
}

void ChooseLanguageView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frames_.stop();
}

void ChooseLanguageView::onFrame(FrameTime time) {
    const WrenfalLanguage language = shownLanguage();
    const qreal opacity = columnOpacity();
    shownAt_ = time;
    if (language != shownLanguage() || opacity != columnOpacity()) {
        update();
    }
}

void ChooseLanguageView::touch() {
    onFrame(clock_.now());
    if (!pressedLanguage_) {
        pressedLanguage_ = shownLanguage();
        update();
    }
}

void ChooseLanguageView::select() {
    onFrame(clock_.now());
    const WrenfalLanguage chosen = pressedLanguage_.value_or(shownLanguage());
    pressedLanguage_.reset();
    update();
    // The callback usually replaces this page, so nothing of it is touched afterwards.
    if (const OnSelect onSelect = onSelect_) {
        onSelect(chosen);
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

void ChooseLanguageView::keyPressEvent(QKeyEvent* event) {
    // The keyboard's way of touching the page.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!event->isAutoRepeat()) {
            touch();
            select();
        }
        return;
    default:
        QWidget::keyPressEvent(event);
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
    const qreal top = (height() - columnHeight) / 2;

    QPainter painter(this);
    painter.fillRect(rect(), PaperTheme::paper);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(columnOpacity());
    painter.setPen(PaperTheme::ink);
    greeting.draw(painter, QPointF(Onboarding::greetingPadding, top));
    painter.setPen(PaperTheme::advanceText);
    hint.draw(painter, QPointF(Onboarding::greetingPadding, top + greeting.height() + metrics.hintSpacing));
}

} // namespace wrenfal
