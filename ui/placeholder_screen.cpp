/*
 * Lays out a caption between two equal stretches and puts each later control just before the
 * bottom one. The group therefore stays centred as it grows, and controls appear in the order they
 * were added. The references handed back belong to child widgets and are good only while the
 * screen lives.
 */
#include "ui/placeholder_screen.h"

#include "ui/paper_theme.h"
#include "ui/text_button.h"
#include "ui/text_label.h"

#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>
#include <utility>

namespace wrenfal {

PlaceholderScreen::PlaceholderScreen(const QString& caption, QWidget* parent)
    : QWidget(parent)
    , column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(12);
    column_->addStretch(1);
    auto* title = new CentredTextLabel(PaperTheme::serif(23), PaperTheme::ink, 0, this);
    title->setText(caption);
    column_->addWidget(title);
    column_->addStretch(1);
}

TextButton& PlaceholderScreen::addAction(const QString& label, std::function<void()> action) {
    auto* button = new TextButton({PaperTheme::serif(15),
                                   PaperTheme::advanceText,
                                   TextButton::Underline::whileHovered,
                                   {12, 6, 12, 6},
                                   36},
                                  this);
    button->setText(label);
    // The screen is the connection's context, so the action is no longer called once the screen is
    // gone.
    connect(button, &QAbstractButton::clicked, this, std::move(action));
    // With the caption alone the column holds three items, so the first control goes in at index
    // 2.
    column_->insertWidget(column_->count() - 1, button, 0, Qt::AlignHCenter);
    return *button;
}

QLineEdit& PlaceholderScreen::addTextField(const QString& placeholder) {
    auto* field = new QLineEdit(this);
    field->setPlaceholderText(placeholder);
    field->setFont(PaperTheme::serif(17));
    field->setFrame(false);
    field->setAlignment(Qt::AlignHCenter);
    field->setMaximumWidth(280);
    // Starts from the field's own palette so that the roles not set here keep their colours.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, PaperTheme::paper);
    palette.setColor(QPalette::Text, PaperTheme::ink);
    palette.setColor(QPalette::PlaceholderText, PaperTheme::subtleStroke);
    field->setPalette(palette);
    column_->insertWidget(column_->count() - 1, field, 0, Qt::AlignHCenter);
    return *field;
}

CentredTextLabel& PlaceholderScreen::addNote() {
    auto* note = new CentredTextLabel(PaperTheme::serif(13), PaperTheme::noticeText, 20, this);
    // Without an alignment the note gets the column's full width, unlike the buttons and the
    // field.
    column_->insertWidget(column_->count() - 1, note);
    return *note;
}

} // namespace wrenfal
