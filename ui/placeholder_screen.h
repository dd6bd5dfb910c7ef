#pragma once

// A plain stand-in for a screen whose own view is not drawn yet: a caption and a column of text buttons
// (and at most one text field) that reach the same store actions the real screen will.

#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;
class QVBoxLayout;

namespace wrenfal {

class CentredTextLabel;
class TextButton;

class PlaceholderScreen : public QWidget {
public:
    explicit PlaceholderScreen(const QString& caption, QWidget* parent = nullptr);

    TextButton& addAction(const QString& label, std::function<void()> action);
    QLineEdit& addTextField(const QString& placeholder);
    CentredTextLabel& addNote();

private:
    QVBoxLayout* column_;
};

} // namespace wrenfal
