/*
 * Takes the user's name and hands it to a callback that answers later. A change of text, language,
 * notice or submitting state ends in refresh(), which rewrites the texts, enables or dims the hint
 * and places the column again. Return in the field, the hint button and a tap on the page all call
 * submit(), which does nothing unless canSubmit() agrees. While an answer is pending submitting_
 * blocks a second submission; a refusal clears it, and an accepted name leaves the page locked.
 */
#include "ui/onboarding/ask_name_view.h"

#include "paper/notice_accessibility.h"
#include "paper/paper_label.h"
#include "paper/paper_text_button.h"
#include "paper/paper_theme.h"
#include "prefs/name_validator.h"
#include "prefs/strings.h"
#include "ui/onboarding/onboarding_metrics.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace {

// The name field: no frame, a hairline along its bottom edge.
class UnderlinedField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base class paints first, so the hairline lies on top of the field's own background.
        QLineEdit::paintEvent(event);
        QPainter painter(this);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), PaperTheme::subtleStroke);
    }
};

QLabel* makeLabel(qreal fontSize, QColor colour, QWidget* parent) {
    QLabel* label = makePaperLabel(fontSize, colour, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

AskNameView::AskNameView(WrenfalLanguage language, std::optional<QString> noticeText, OnSubmit onSubmit,
                         const QWidget* window, QWidget* parent)
    : QWidget(parent)
    , language_(language)
    , noticeText_(std::move(noticeText))
    , onSubmit_(std::move(onSubmit))
    , question_(makeLabel(Onboarding::nameFontSize, PaperTheme::ink, this))
    , field_(new UnderlinedField(this))
    , hint_(new PaperTextButton(Onboarding::hintFontSize, PaperTheme::advanceText,
                                Qt::AlignLeft | Qt::AlignVCenter,
                                QSize(0, static_cast<int>(Onboarding::nameHintMinHeight)), this))
    , notice_(makeLabel(Onboarding::noticeFontSize, PaperTheme::noticeText, this))
    , focusTimer_(new QTimer(this))
    , window_(window) {
    field_->setFrame(false);
    field_->setFont(PaperTheme::serif(Onboarding::nameFontSize));
    field_->setPalette(paperTextPalette(field_->palette(), PaperTheme::ink));
    const int padding = static_cast<int>(Onboarding::nameFieldPadding);
    // The line edit insets its text by 2 of its own; take them back so the text lines up with the column.
    field_->setTextMargins(-2, padding, 0, padding);
    hint_->setDisabledOpacity(Onboarding::dimmedOpacity);
    question_->setBuddy(field_);
    markAsNotice(*notice_);

    focusTimer_->setSingleShot(true);
    focusTimer_->setTimerType(Qt::PreciseTimer);
    focusTimer_->setInterval(Onboarding::nameFocusDelayMs);
    connect(focusTimer_, &QTimer::timeout, field_, [this] { field_->setFocus(Qt::OtherFocusReason); });
    connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(hint_, &QAbstractButton::clicked, this, [this] { submit(); });
    // Needs every child above to exist, as it touches them all; the labels have no text before it
    // runs.
    refresh();
}

void AskNameView::setLanguage(WrenfalLanguage language) {
    language_ = language;
    refresh();
}

void AskNameView::setNoticeText(std::optional<QString> noticeText) {
    noticeText_ = std::move(noticeText);
    refresh();
}

QString AskNameView::nameText() const {
    return field_->text();
}

bool AskNameView::canSubmit() const {
    // An empty callback also counts as "cannot", so a page without one keeps its hint disabled.
    // The normalised name is only tested for here, then dropped.
    return !submitting_ && onSubmit_ && WrenfalNameValidator::normalized(field_->text()).has_value();
}

bool AskNameView::submit() {
    if (!canSubmit()) {
        return false;
    }
    // Locks before the callback is started: an answer may come before awaitAnswer() returns, and
    // its unlocking has to follow this line, not precede it.
    setSubmitting(true);
    awaitAnswer(QPointer<AskNameView>(this), onSubmit_, field_->text());
    return true;
}

// Static, with everything passed by value, because the page may be destroyed while the answer is
// pending. The coroutine then owns its callback and name, and `view` turns null instead of
// dangling.
QCoro::Task<> AskNameView::awaitAnswer(QPointer<AskNameView> view, OnSubmit onSubmit, QString name) {
    // The store normalises again; it gets the text as typed.
    const bool taken = co_await onSubmit(std::move(name));
    if (view && !taken) {
        view->setSubmitting(false);
    }
}

// The order matters: refresh() reads submitting_ through canSubmit(), and a disabled field would
// refuse the focus, so it is enabled before it gets it back.
void AskNameView::setSubmitting(bool submitting) {
    submitting_ = submitting;
    field_->setEnabled(!submitting);
    if (!submitting) {
        // Disabling the field took its focus; typing continues where it was.
        field_->setFocus(Qt::OtherFocusReason);
    }
    refresh();
}

void AskNameView::refresh() {
    question_->setText(WrenfalStrings::t(u"怎么称呼你？"_s, language_));
    field_->setAccessibleName(question_->text());
    hint_->setText(WrenfalStrings::t(u"轻触屏幕任意位置继续"_s, language_));
    // The hint says where to tap; the button it is saves the name.
    hint_->setAccessibleName(WrenfalStrings::t(u"保存"_s, language_));
    hint_->setAccessibleDescription(hint_->text());
    hint_->setEnabled(canSubmit());
    const bool hasNotice = noticeText_ && !noticeText_->isEmpty();
    const QString notice = hasNotice ? *noticeText_ : QString();
    // Has to be worked out before the label takes the new text. Typing runs refresh() as well, and
    // comparing the texts keeps an unchanged notice from being announced at each keystroke. A
    // notice appearing for the first time does not count, since its label is still hidden here.
    const bool reworded = notice_->isVisible() && notice != notice_->text();
    notice_->setText(notice);
    notice_->setVisible(hasNotice);
    if (reworded) {
        announceNotice(*notice_);
    }
    setCursor(canSubmit() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Comes last, because the heights depend on the texts and on whether the notice shows.
    relayout();
}

void AskNameView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window; they
    // leave the focus as it is.
    if (!event->spontaneous()) {
        // The page holds the focus meanwhile, so that nothing else of it (or the window) takes it first.
        setFocus(Qt::OtherFocusReason);
        focusTimer_->start();
    }
}

void AskNameView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Stacks question, field, hint and notice and centres the stack vertically. With heights 40, 50
// and 44 and a spacing of 20 the total is 174, so in a page 600 high it starts at 213. A visible
// notice of 30 makes the total 224 and moves the start up to 188.
void AskNameView::relayout() {
    // The width may come from the window, but the column is centred in the page itself.
    const qreal columnWidth = Onboarding::nameColumnWidth(window_ ? window_->width() : width());
    const int column = static_cast<int>(std::floor(columnWidth));
    const int left = static_cast<int>(std::round((width() - columnWidth) / 2));
    const int spacing = static_cast<int>(Onboarding::nameSpacing);

    const int questionHeight = question_->heightForWidth(column);
    const int fieldHeight = field_->sizeHint().height();
    const int hintHeight = hint_->sizeHint().height();
    const int noticeHeight = notice_->isVisible() ? notice_->heightForWidth(column) : 0;
    const int total = questionHeight + spacing + fieldHeight + spacing + hintHeight +
                      (notice_->isVisible() ? spacing + noticeHeight : 0);

    int y = (height() - total) / 2;
    question_->setGeometry(left, y, column, questionHeight);
    y += questionHeight + spacing;
    field_->setGeometry(left, y, column, fieldHeight);
    y += fieldHeight + spacing;
    hint_->setGeometry(left, y, column, hintHeight);
    y += hintHeight + spacing;
    notice_->setGeometry(left, y, column, noticeHeight);
}

void AskNameView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), PaperTheme::paper);
}

void AskNameView::mouseReleaseEvent(QMouseEvent* event) {
    // A tap anywhere on the page submits, once the name can be.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        submit();
    }
}

} // namespace wrenfal
