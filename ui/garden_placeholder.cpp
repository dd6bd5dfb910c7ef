/*
 * Shows a painted title at the top and two child widgets at the bottom, the branch name and the
 * origin line, all fed from the store. The store's signals lead to readStore, which sets texts and
 * visibility and then calls placeChildren; a resize calls placeChildren alone. Spacing depends on
 * two heights: the window's decides whether the layout is compact and where the title goes, the
 * view's own sets the bottom edge.
 */
#include "ui/garden_placeholder.h"

#include "paper/paper_label.h"
#include "paper/paper_text_button.h"
#include "paper/paper_theme.h"
#include "paper/wrapped_text.h"
#include "prefs/date_formatter.h"
#include "state/wrenfal_store.h"

#include <QPainter>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace {

constexpr qreal titleRowHeight = 44;

PaperTextButton* makeBranchButton(QWidget* parent) {
    auto* branch = new PaperTextButton(23, PaperTheme::ink, Qt::AlignCenter, {0, 48}, parent);
    branch->setUnderline(PaperTextButton::Underline::whileHovered);
    branch->setPadding({20, 7, 20, 7});
    return branch;
}

} // namespace

GardenPlaceholderView::GardenPlaceholderView(WrenfalStore& store, std::function<qreal()> windowHeight,
                                             QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , windowHeight_(std::move(windowHeight))
    , branch_(makeBranchButton(this))
    , origin_(new PaperTextLabel(13, PaperTheme::muted, Qt::AlignHCenter, 0, this)) {
    setAccessibleName(u"Wrenfal"_s);
    connect(branch_, &QAbstractButton::clicked, this, [this] { store_.showOverview(); });
    // The braced list deduces a single type, so the signals in it must share one signature.
    for (const auto signal :
         {&WrenfalStore::treeChanged, &WrenfalStore::topicChanged, &WrenfalStore::openedChanged,
          &WrenfalStore::focusChanged, &WrenfalStore::languageChanged}) {
        connect(&store_, signal, this, &GardenPlaceholderView::readStore);
    }
    readStore();
}

QFont GardenPlaceholderView::titleFont() {
    QFont font = PaperTheme::serif(24);
    // Absolute spacing does not scale with the font: -0.96 is 4% of 24, so another size needs
    // another value.
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.96);
    return font;
}

// The view's own height is also used when the callback returns zero or less.
qreal GardenPlaceholderView::referenceHeight() const {
    const qreal window = windowHeight_ ? windowHeight_() : 0;
    return window > 0 ? window : height();
}

QRectF GardenPlaceholderView::titleRect() const {
    const qreal h = referenceHeight();
    // A window 800 high gives 0.05 * 800 - 8 = 32; at 650 and below the gap is 6.
    const qreal gap = h <= 650 ? 6 : std::max(0.05 * h - 8, 6.0);
    return {0, gap, qreal(width()), titleRowHeight};
}

void GardenPlaceholderView::readStore() {
    const std::optional<TreeSnapshot>& tree = store_.tree();
    QString branch;
    // A current topic's title comes before the tree's name; with neither, the text is empty.
    if (const std::optional<TreeNode> topic = store_.currentTopicNode()) {
        branch = QString::fromStdString(topic->title);
    } else if (tree && tree->name) {
        branch = QString::fromStdString(*tree->name);
    }
    branch_->setText(branch);
    branch_->setToolTip(store_.t(u"回到整棵树"_s));
    branch_->setVisible(!store_.selectedCall().has_value());

    const bool hasOrigin = tree && tree->firstCallAt;
    origin_->setText(hasOrigin ? WrenfalDateFormatter::originString(
                                     QString::fromStdString(*tree->firstCallAt), store_.language())
                               : QString());
    origin_->setVisible(hasOrigin);
    // Must follow the setVisible calls, because the placement skips hidden children.
    placeChildren();
}

void GardenPlaceholderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void GardenPlaceholderView::placeChildren() {
    // From the bottom up: the timeline's space, the origin line, the branch name; the tree takes the rest.
    const qreal g = height();
    const bool compact = referenceHeight() <= 650;
    // With a view 800 high and a window above 650 this is 800 - 4 - 22.4, cut to 773. In a compact
    // window a view 600 high gives 600 - 3 - 5 = 592.
    int bottom = static_cast<int>(g - 0.005 * g - (compact ? 5 : 0.028 * g));
    // isVisibleTo ignores whether the view itself is on screen, so the placement also works before
    // the first show. Without an origin line the branch name moves down into its place.
    if (origin_->isVisibleTo(this)) {
        const int h = origin_->heightForWidth(width());
        origin_->setGeometry(0, bottom - h, width(), h);
        bottom -= h + 2;
    }
    if (branch_->isVisibleTo(this)) {
        const QSize size = branch_->sizeFor(width());
        branch_->setGeometry((width() - size.width()) / 2, bottom - size.height(), size.width(),
                             size.height());
    }
}

void GardenPlaceholderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(PaperTheme::ink);
    const QRectF title = titleRect();
    const WrappedText name(u"Wrenfal"_s, titleFont(), title.width(), Qt::AlignHCenter);
    // Centres the text in its row: a name 30 high in the 44 high row starts 7 below the top.
    name.draw(painter, QPointF(title.left(), title.top() + (title.height() - name.height()) / 2));
}

} // namespace wrenfal
