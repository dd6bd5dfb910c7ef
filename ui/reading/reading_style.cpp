/*
 * Supplies the scroll bar's style sheet and the fade widget, both coloured from the paper theme.
 * The fade repaints its gradient over whatever height it has been given.
 */
#include "ui/reading/reading_style.h"

#include "paper/paper_theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace wrenfal::reading {
namespace {

class Fade final : public QWidget {
public:
    explicit Fade(QWidget* parent)
        : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        QColor clear = PaperTheme::paper;
        clear.setAlphaF(0);
        // Both stops are the paper's own colour and differ only in opacity, so no other tint shows
        // halfway.
        gradient.setColorAt(0, clear);
        gradient.setColorAt(1, PaperTheme::paper);
        painter.fillRect(rect(), gradient);
    }
};

} // namespace

QString scrollBarStyle() {
    // The margins leave the handle 4 of the bar's 7 pixels, and a radius of 2 then rounds its ends
    // fully.
    return uR"(QScrollBar:vertical { background: %1; width: 7px; margin: 0; border: none; }
QScrollBar::handle:vertical { background: %2; border-radius: 2px; min-height: 28px; margin: 0 2px 0 1px; }
QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: %3; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; })"_s.arg(
        PaperTheme::paper.name(), PaperTheme::subtleStroke.name(), PaperTheme::muted.name());
}

QWidget* makeFade(QWidget* parent) {
    return new Fade(parent);
}

} // namespace wrenfal::reading
