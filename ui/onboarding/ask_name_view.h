#pragma once

// The name page: the question, a plain field, and the continue hint that submits once the name is
// valid. The answer comes back from the store asynchronously; on a refusal the page works again and
// shows the notice it is given.

#include "paper/window_sized.h"
#include "prefs/language.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QTimer;

namespace wrenfal {

class PaperTextButton;

class AskNameView : public QWidget, public WindowSized {
public:
    // True when the name was taken (the page is then going away).
    using OnSubmit = std::function<QCoro::Task<bool>(QString name)>;

    // The column's width follows `window` (the window's content) when given, else the page itself.
    AskNameView(WrenfalLanguage language, std::optional<QString> noticeText, OnSubmit onSubmit,
                const QWidget* window = nullptr, QWidget* parent = nullptr);

    void setLanguage(WrenfalLanguage language);
    // Already translated; absent or empty shows no notice.
    void setNoticeText(std::optional<QString> noticeText);

    // Places the column again (the window's size changed).
    void relayout() override;

    QString nameText() const;
    bool isSubmitting() const { return submitting_; }
    // Not submitting, and the validator makes a name of the text.
    bool canSubmit() const;
    // Submits when it can; false when it cannot.
    bool submit();

    QLineEdit* field() const { return field_; }
    PaperTextButton* hintButton() const { return hint_; }
    QLabel* noticeLabel() const { return notice_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static QCoro::Task<> awaitAnswer(QPointer<AskNameView> view, OnSubmit onSubmit, QString name);
    void setSubmitting(bool submitting);
    void refresh();

    WrenfalLanguage language_;
    std::optional<QString> noticeText_;
    OnSubmit onSubmit_;
    bool submitting_ = false;

    QLabel* question_;
    QLineEdit* field_;
    PaperTextButton* hint_;
    QLabel* notice_;
    QTimer* focusTimer_;
    const QWidget* window_; // outlives the page (it is an ancestor), or null
};

} // namespace wrenfal
