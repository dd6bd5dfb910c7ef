/*
 * Stacks the notice, the address, the link and the talk button from the top down and keeps them in
 * step with the store. A change in the store runs readStore, which sets texts and visibility and
 * then places the children; a resize or a switch to compact height places them without rereading
 * the texts. The reported height and the child rectangles both come from placementFor, so the two
 * agree. That function decides what is shown from the store and compact_, not from the widgets'
 * visibility.
 */
#include "ui/footer_view.h"

#include "paper/notice_accessibility.h"
#include "paper/paper_label.h"
#include "paper/paper_text_button.h"
#include "paper/paper_theme.h"
#include "state/wrenfal_store.h"
#include "ui/talk_button.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace {

constexpr int itemGap = 12;
constexpr int noticePadding = 20;

PaperTextButton* makeFinishPreviousLink(QWidget* parent) {
    auto* link = new PaperTextButton(14, PaperTheme::ink, Qt::AlignCenter, {}, parent);
    link->setUnderline(PaperTextButton::Underline::always);
    return link;
}

} // namespace

WrenfalFooterView::WrenfalFooterView(WrenfalStore& store, FrameClock& clock, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , notice_(new PaperTextLabel(13, PaperTheme::noticeText, Qt::AlignHCenter, noticePadding, this))
    , address_(new PaperTextLabel(11, PaperTheme::unrelatedText, Qt::AlignHCenter, noticePadding, this))
    , finishPrevious_(makeFinishPreviousLink(this))
    , talk_(new TalkButton(clock, this)) {
    // The height follows from the width, because the texts wrap to more lines in a narrow footer.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    markAsNotice(*notice_);

    connect(finishPrevious_, &QAbstractButton::clicked, this, [this] { store_.finishPreviousCall(); });
    connect(talk_, &QAbstractButton::clicked, this, [this] { store_.handlePrimaryTalkButton(); });
    onAnyChange({&store_.noticeKey, &store_.showFinishPrevious, &store_.talkButtonMode,
                 &store_.talkButtonDisabled, &store_.language, &store_.serviceAddress},
                this, &WrenfalFooterView::readStore);
    // Fills the view from the store's present state; the connections above serve later changes.
    readStore();
}

void WrenfalFooterView::setCompactHeight(bool compact) {
    if (compact == compact_) {
        return;
    }
    // Set before the calls below, since showsAddress and placementFor both read it.
    compact_ = compact;
    talk_->setCompactHeight(compact);
    address_->setVisible(showsAddress());
    updateGeometry();
    placeChildren();
}

void WrenfalFooterView::readStore() {
    const std::optional<QString>& noticeKey = store_.noticeKey();
    const QString notice = noticeKey ? store_.t(*noticeKey) : QString();
    // Compared before setText overwrites the old wording. A notice that was hidden until now does
    // not count as reworded.
    const bool reworded = notice_->isVisible() && notice != notice_->text();
    notice_->setText(notice);
    notice_->setVisible(noticeKey.has_value());
    if (reworded) {
        announceNotice(*notice_);
    }
    address_->setText(store_.t(u"服务地址：%1"_s).arg(store_.serviceAddress()));
    address_->setVisible(showsAddress());

    finishPrevious_->setText(store_.t(u"结束上次交谈"_s));
    finishPrevious_->setVisible(store_.showFinishPrevious());

    const WrenfalTalkButtonMode mode = store_.talkButtonMode();
    talk_->setMode(mode);
    talk_->setText(talkButtonLabel(mode, store_.language()));
    talk_->setEnabled(!store_.talkButtonDisabled());
    talk_->setVisible(mode != WrenfalTalkButtonMode::hidden);

    // The height may have changed, so the parent layout is told. The children are also placed
    // directly, because no resize event comes when the footer keeps its size.
    updateGeometry();
    placeChildren();
}

bool WrenfalFooterView::showsAddress() const {
    // Only the notice of an unreachable service names it. A compact window keeps its room for the tree.
    return !compact_ && store_.noticeKey() && store_.serviceUnreachable() &&
           !store_.serviceAddress().isEmpty();
}

// Parts that are not shown keep a null rectangle and take no room. With nothing shown the height
// is 14 + 28 = 42, or 5 + 12 = 17 when compact.
WrenfalFooterView::Placement WrenfalFooterView::placementFor(int width) const {
    Placement placement;
    int y = compact_ ? 5 : 14;
    if (store_.noticeKey()) {
        placement.notice = QRect(0, y, width, notice_->heightForWidth(width));
        // QRect::bottom() is the last row inside, hence the + 1. A notice 20 high at y 14 ends in
        // row 33, so the next part starts at 34 + 12 = 46.
        y = placement.notice.bottom() + 1 + itemGap;
    }
    if (showsAddress()) {
        // The address shows only together with a notice, so y already includes a full gap; taking
        // back half leaves it 6 below the notice.
        placement.address = QRect(0, y - itemGap / 2, width, address_->heightForWidth(width));
        y = placement.address.bottom() + 1 + itemGap;
    }
    if (store_.showFinishPrevious()) {
        const QSize size = finishPrevious_->sizeFor(width);
        placement.finishPrevious = QRect((width - size.width()) / 2, y, size.width(), size.height());
        y = placement.finishPrevious.bottom() + 1 + itemGap;
    }
    if (store_.talkButtonMode() != WrenfalTalkButtonMode::hidden) {
        const QSizeF content = talk_->contentSize();
        // Rounded up so that a fractional content size is not cut off.
        const int w = static_cast<int>(std::ceil(content.width()));
        const int h = static_cast<int>(std::ceil(content.height()));
        placement.talkContent = QRect((width - w) / 2, y, w, h);
        y += h;
    }
    placement.height = y + (compact_ ? 12 : 28);
    return placement;
}

int WrenfalFooterView::heightForWidth(int width) const {
    return placementFor(width).height;
}

QSize WrenfalFooterView::sizeHint() const {
    const int width = static_cast<int>(PaperTheme::maxContentWidth);
    return {width, heightForWidth(width)};
}

void WrenfalFooterView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void WrenfalFooterView::placeChildren() {
    const Placement placement = placementFor(width());
    notice_->setGeometry(placement.notice);
    address_->setGeometry(placement.address);
    finishPrevious_->setGeometry(placement.finishPrevious);
    const int margin = talk_->contentMargin();
    // The widget is larger than its content box by the margin on each side, and that margin may
    // reach over neighbouring parts. A margin of 10 turns a box at (150, 46) into a widget at
    // (140, 36).
    talk_->setGeometry(placement.talkContent.marginsAdded({margin, margin, margin, margin}));
}

} // namespace wrenfal
