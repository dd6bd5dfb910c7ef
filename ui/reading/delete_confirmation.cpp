/*
 * Covers its parent with a veil and a card that asks one yes-or-no question, holding the callback
 * for a yes until the question is answered or dropped. Asking stores the callback, fills in the
 * words, covers the parent and shows the card; both buttons and Escape end in the same dismissal,
 * which forgets the callback. The card is not in a layout, so it is placed by hand whenever its
 * words or the overlay's size change.
 */
#include "ui/reading/delete_confirmation.h"

#include "paper/paper_label.h"
#include "paper/paper_text_button.h"
#include "paper/paper_theme.h"
#include "prefs/strings.h"
#include "ui/reading/reading_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace {

constexpr int cardWidth = 380;
constexpr int cardPadding = 24;
constexpr int edge = 24;

QLabel* wrappedLabel(qreal size, QColor colour, QWidget* parent) {
    QLabel* label = makePaperLabel(size, colour, parent);
    label->setWordWrap(true);
    // Plain text keeps a label from reading anything in its words as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

DeleteConfirmation::DeleteConfirmation(QWidget* parent)
    : QWidget(parent)
    , card_(new QWidget(this))
    , question_(wrappedLabel(reading::bodySize, PaperTheme::ink, card_))
    , note_(wrappedLabel(14, PaperTheme::muted, card_))
    , cancel_(new PaperTextButton(reading::linkSize, PaperTheme::muted, Qt::AlignCenter,
                                  {0, reading::tapSize}, card_))
    , delete_(new PaperTextButton(reading::linkSize, PaperTheme::ink, Qt::AlignCenter, {0, reading::tapSize},
                                  card_)) {
    setPalette(paperTextPalette(palette(), PaperTheme::ink));
    card_->setPalette(palette());
    card_->setAutoFillBackground(true);
    for (PaperTextButton* button : {cancel_, delete_}) {
        button->setPadding({12, 0, 12, 0});
    }
    auto* column = new QVBoxLayout(card_);
    // The buttons carry 12 of padding of their own, so 12 less margin puts the last button's words
    // 24 from the card's right edge.
    column->setContentsMargins(cardPadding, cardPadding, cardPadding - 12, cardPadding - 12);
    column->setSpacing(0);
    column->addWidget(question_);
    column->addSpacing(10);
    column->addWidget(note_);
    column->addSpacing(14);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(cancel_);
    row->addWidget(delete_);
    column->addLayout(row);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { dismiss(); });
    connect(delete_, &QAbstractButton::clicked, this, [this] {
        // Dismissing clears the member, so the callback is copied first. It runs after the overlay
        // is hidden, and may ask a new question without having it closed again.
        const std::function<void()> onDelete = onDelete_;
        dismiss();
        if (onDelete) {
            onDelete();
        }
    });
    hide();
}

// The parent must not be null, since the overlay takes its size.
void DeleteConfirmation::ask(const QString& date, WrenfalLanguage language, std::function<void()> onDelete) {
    onDelete_ = std::move(onDelete);
    setTexts(date, language);
    setGeometry(parentWidget()->rect());
    raise();
    show();
    // The texts were set while the overlay still had its old size, so the card is placed again now
    // that it covers the parent.
    placeCard();
    cancel_->setFocus(Qt::TabFocusReason);
}

void DeleteConfirmation::setTexts(const QString& date, WrenfalLanguage language) {
    question_->setText(WrenfalStrings::t(u"删除 %1 的这次谈话？"_s, language).arg(date));
    note_->setText(WrenfalStrings::t(u"它会移到废纸篓，可以从文件管理器里找回。"_s, language));
    cancel_->setText(WrenfalStrings::t(u"取消"_s, language));
    delete_->setText(WrenfalStrings::t(u"删除"_s, language));
    setAccessibleName(question_->text());
    setAccessibleDescription(note_->text());
    // The card grows or shrinks with its words.
    placeCard();
}

void DeleteConfirmation::dismiss() {
    // Also releases whatever the callback captured.
    onDelete_ = nullptr;
    hide();
}

QString DeleteConfirmation::question() const {
    return question_->text();
}

void DeleteConfirmation::placeCard() {
    // A parent 400 wide gives a card of 352, one 500 wide gives 380, and the width does not drop
    // below 120.
    const int width = std::min(cardWidth, std::max(this->width() - 2 * edge, 120));
    const int height = card_->layout()->hasHeightForWidth() ? card_->layout()->heightForWidth(width)
                                                            : card_->sizeHint().height();
    // A third of the spare height goes above the card: 700 high with a card of 190 puts it at 170.
    // A card taller than the overlay starts at 0.
    card_->setGeometry((this->width() - width) / 2, std::max((this->height() - height) / 3, 0), width,
                       height);
}

void DeleteConfirmation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The page behind stays in sight, faintly, so it is clear what is being asked about.
    QColor veil = PaperTheme::paper;
    veil.setAlphaF(0.9);
    painter.fillRect(rect(), veil);
    painter.setPen(QPen(PaperTheme::subtleStroke, 1));
    painter.setBrush(Qt::NoBrush);
    // The card is a child and paints over this widget, so the one-pixel line is drawn just outside
    // its edge.
    painter.drawRect(QRectF(card_->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5));
}

void DeleteConfirmation::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCard();
}

void DeleteConfirmation::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace wrenfal
