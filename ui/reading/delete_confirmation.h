#pragma once

// The question before a conversation goes to the trash: a paper card over the reading view naming the
// conversation's date, with "删除" and "取消". Cancel has the focus, so Enter alone deletes nothing.

#include "prefs/language.h"

#include <QWidget>
#include <functional>

class QLabel;

namespace wrenfal {

class PaperTextButton;

class DeleteConfirmation final : public QWidget {
public:
    // Hidden until asked; it covers its parent whole while shown.
    explicit DeleteConfirmation(QWidget* parent);

    // Asks about the conversation of `date` (as the byline writes it); `onDelete` runs on "删除".
    void ask(const QString& date, WrenfalLanguage language, std::function<void()> onDelete);
    // Says the question in `language`, in place: the button with the focus keeps it.
    void setTexts(const QString& date, WrenfalLanguage language);
    void dismiss();

    PaperTextButton& deleteButton() const { return *delete_; }
    PaperTextButton& cancelButton() const { return *cancel_; }
    QString question() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void placeCard();

    QWidget* card_;
    QLabel* question_;
    QLabel* note_;
    PaperTextButton* cancel_;
    PaperTextButton* delete_;
    std::function<void()> onDelete_;
};

} // namespace wrenfal
