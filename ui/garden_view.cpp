#include "ui/garden_view.h"

#include "paper/paper_label.h"
#include "paper/paper_text_button.h"
#include "paper/paper_theme.h"
#include "paper/wrapped_text.h"
#include "prefs/date_formatter.h"
#include "state/wrenfal_store.h"
#include "tree/view/thought_tree_view.h"
#include "ui/reading/reading_view.h"
#include "ui/timeline/timeline_view.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>
#include <utility>

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace {

constexpr qreal titleRowHeight = 44;
constexpr int originGap = 2;

PaperTextButton* makeBranchButton(QWidget* parent) {
    auto* branch = new PaperTextButton(23, PaperTheme::ink, Qt::AlignCenter, {0, 48}, parent);
    branch->setUnderline(PaperTextButton::Underline::whileHovered);
    branch->setPadding({20, 7, 20, 7});
    return branch;
}

// What of a growth the timeline reads: its start and its calls. The nodes, and the tree they grew from,
// are the tree view's; leaving them out keeps the timeline's copies and comparisons small.
TreeGrowth timelinePart(const TreeGrowth& growth) {
    return TreeGrowth{growth.startedAt, growth.isWhole, growth.calls, {}, {}};
}

// The store announces a growth before the tree it grew into. The timeline takes a growth only together with
// the calls it lists, as one set: its scrolling rule looks for the growth's last call among the calls, and
// sees a new growth only once. Until then it keeps the growth it had.
std::optional<TreeGrowth> consistentGrowth(const std::optional<TreeGrowth>& growth,
                                           const std::vector<TimelineCall>& calls,
                                           std::optional<TreeGrowth> shown) {
    if (!growth) {
        return std::nullopt;
    }
    if (shown && shown->startedAt == growth->startedAt) {
        return shown;
    }
    // New calls are mostly the newest: looked for from the end.
    std::unordered_set<std::string_view> wanted(growth->calls.begin(), growth->calls.end());
    for (auto call = calls.rbegin(); call != calls.rend() && !wanted.empty(); ++call) {
        wanted.erase(call->conversation);
    }
    return wanted.empty() ? std::optional(timelinePart(*growth)) : shown;
}

} // namespace

GardenView::GardenView(WrenfalStore& store, FrameClock& clock, const ReduceMotion& reduceMotion,
                       std::function<qreal()> windowHeight, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , windowHeight_(std::move(windowHeight))
    , tree_(new ThoughtTreeView(clock, reduceMotion, this))
    , reading_(new ReadingView([&store] { store.closeReading(); },
                               [&store](int delta) { store.stepInsight(delta); },
                               [&store](const TreeNode& node) { store.openNode(node); }, this))
    , branch_(makeBranchButton(this))
    , origin_(new PaperTextLabel(13, PaperTheme::muted, Qt::AlignHCenter, 0, this))
    , timeline_(new WrenfalTimelineView(
          clock, reduceMotion, [&store] { store.showOverview(); },
          [&store](const TimelineCall& call) { store.selectTimelinePoint(call); }, this)) {
    setAccessibleName(u"Wrenfal"_s);
    tree_->setOnOpenNode([&store](const TreeNode& node) { store.openNode(node); });
    reading_->setTranscriptActions([&store] { store.openTranscript(); },
                                   [&store] { store.closeTranscript(); },
                                   [&store] {
                                       if (const std::optional<TimelineCall> call = store.selectedCall()) {
                                           store.deleteConversation(call->conversation);
                                       }
                                   });
    connect(branch_, &QAbstractButton::clicked, this, [this] { store_.showOverview(); });

    onAnyChange(
        {&store_.tree, &store_.topic, &store_.highlighted, &store_.treeResetNonce, &store_.treeGrowth}, this,
        &GardenView::readTree);
    readTree();

    onAnyChange({&store_.tree, &store_.topic, &store_.highlighted, &store_.opened, &store_.focus,
                 &store_.treeResetNonce, &store_.treeGrowth, &store_.language, &store_.transcript,
                 &store_.reviewingConversation},
                this, &GardenView::readStore);
    readStore();
}

QFont GardenView::titleFont() {
    QFont font = PaperTheme::serif(24);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.96);
    return font;
}

qreal GardenView::referenceHeight() const {
    const qreal window = windowHeight_ ? windowHeight_() : 0;
    return window > 0 ? window : height();
}

void GardenView::readTree() {
    // The store's nodes, shared as they are. A change of what the tree view does not show (the tree's
    // flags, say) hands it nothing, so that the growth and the nodes it grew from are not copied again.
    const std::optional<TreeSnapshot>& tree = store_.tree();
    const TreeNodes nodes = tree ? tree->nodes : TreeNodes();
    const std::optional<TreeGrowth>& growth = store_.treeGrowth();
    TreeHandOff handOff{tree ? nodes.shared() : nullptr, store_.visibleTreeParentID(), store_.highlighted(),
                        store_.treeResetNonce(), growth ? std::optional(growth->startedAt) : std::nullopt};
    if (handOff == handedToTree_) {
        return;
    }
    tree_->setInputs({nodes, handOff.parentID, handOff.highlighted, handOff.resetNonce, growth});
    handedToTree_ = std::move(handOff);
}

void GardenView::readStore() {
    const std::optional<TreeSnapshot>& tree = store_.tree();
    const TreeNodes nodes = tree ? tree->nodes : TreeNodes();
    const std::optional<TimelineCall> selected = store_.selectedCall();
    const WrenfalLanguage language = store_.language();

    // The reading view stands in for the tree; the tree keeps its place (and its pan and zoom) unseen.
    // A piece opened while the tree was shown starts at its top, also when it is the one read last.
    const bool opening = selected && reading_->isHidden();
    if (selected) {
        const ReadingModel model{
            *selected, store_.selectedInsight(), nodes,
            language,  store_.transcript(),      store_.deletionBlockedKey(selected->conversation)};
        opening ? reading_->open(model) : reading_->setModel(model);
    }
    tree_->setVisible(!selected);
    tree_->setActive(!selected);
    reading_->setVisible(selected.has_value());

    QString branch;
    if (const std::optional<TreeNode> topic = store_.currentTopicNode()) {
        branch = QString::fromStdString(topic->title);
    } else if (tree && tree->name) {
        branch = QString::fromStdString(*tree->name);
    }
    branch_->setText(branch);
    branch_->setToolTip(store_.t(u"回到整棵树"_s));
    branch_->setVisible(!selected);

    const bool hasOrigin = tree && tree->firstCallAt;
    origin_->setText(
        hasOrigin ? WrenfalDateFormatter::originString(QString::fromStdString(*tree->firstCallAt), language)
                  : QString());
    origin_->setVisible(hasOrigin);

    const TimelineCalls calls = tree ? tree->timeline : TimelineCalls();
    timelineGrowth_ = consistentGrowth(store_.treeGrowth(), calls, std::move(timelineGrowth_));
    timeline_->setModel({calls, store_.focus() ? store_.focus() : store_.highlighted(),
                         store_.isOverviewActive(), language, timelineGrowth_});
    placeChildren();
}

GardenPlacement GardenView::placement() const {
    // From the bottom up: the timeline, the origin line, the branch name; the tree takes what is left.
    const qreal g = height();
    const qreal h = referenceHeight();
    const bool compact = h <= 650;
    const qreal gap = compact ? 6 : std::max(0.05 * h - 8, 6.0);
    const int w = width();

    GardenPlacement placement;
    placement.title = QRectF(0, gap, w, titleRowHeight);
    const int timelineHeight = timeline_->sizeHint().height();
    const int timelineBottom = static_cast<int>(std::floor(g - 0.005 * g));
    placement.timeline = QRect(0, timelineBottom - timelineHeight, w, timelineHeight);
    int bottom = static_cast<int>(std::floor(placement.timeline.top() - (compact ? 5 : 0.028 * g)));
    if (origin_->isVisibleTo(this)) {
        const int originHeight = origin_->heightForWidth(w);
        placement.origin = QRect(0, bottom - originHeight, w, originHeight);
        bottom = placement.origin.top() - originGap;
    }
    if (branch_->isVisibleTo(this)) {
        const QSize size = branch_->sizeFor(w);
        placement.branch = QRect((w - size.width()) / 2, bottom - size.height(), size.width(), size.height());
        bottom = placement.branch.top();
    }
    const int treeTop = static_cast<int>(std::ceil(placement.title.bottom() + std::max(0.01 * h, 4.0)));
    placement.treeArea = QRect(0, treeTop, w, std::max(bottom - treeTop, 0));
    return placement;
}

void GardenView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void GardenView::placeChildren() {
    const GardenPlacement where = placement();
    tree_->setGeometry(where.treeArea);
    reading_->setGeometry(where.treeArea);
    branch_->setGeometry(where.branch);
    origin_->setGeometry(where.origin);
    timeline_->setGeometry(where.timeline);
}

void GardenView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(PaperTheme::ink);
    const QRectF title = placement().title;
    const WrappedText name(u"Wrenfal"_s, titleFont(), title.width(), Qt::AlignHCenter);
    name.draw(painter, QPointF(title.left(), title.top() + (title.height() - name.height()) / 2));
}

} // namespace wrenfal
