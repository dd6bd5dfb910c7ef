#pragma once

// A block of text that wraps with centred lines inside its horizontal padding (notices, the origin line).

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace wrenfal {

class CentredTextLabel : public QWidget {
public:
    CentredTextLabel(QFont font, QColor color, int horizontalPadding = 0, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font_;
    QColor color_;
    int padding_;
    QString text_;
};

} // namespace wrenfal
