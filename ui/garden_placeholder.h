#pragma once

// The garden screen until the tree, the timeline and the reading view are drawn: the product name at the
// top, the line naming the current branch (a button back to the whole tree) and the date the garden
// began, laid out where the full screen puts them.

#include <QRectF>
#include <QWidget>
#include <functional>

namespace wrenfal {

class PaperTextButton;
class PaperTextLabel;
class WrenfalStore;

class GardenPlaceholderView : public QWidget {
public:
    // `windowHeight` gives the window's content height; the view's own height stands in when it is absent.
    GardenPlaceholderView(WrenfalStore& store, std::function<qreal()> windowHeight,
                          QWidget* parent = nullptr);

    static QFont titleFont();
    QRectF titleRect() const;
    PaperTextButton& branchButton() const { return *branch_; }
    PaperTextLabel& originLine() const { return *origin_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal referenceHeight() const;
    void readStore();
    void placeChildren();

    WrenfalStore& store_;
    std::function<qreal()> windowHeight_;
    PaperTextButton* branch_;
    PaperTextLabel* origin_;
};

} // namespace wrenfal
