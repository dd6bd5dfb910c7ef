/*
 * Shows one piece of a call, its reflection or one of its insights, or else the conversation's
 * transcript, as the current model says. A new model is compared with the old one, a question that
 * no longer fits is dropped, and the page is built afresh from the stored model, with the focus
 * handed over before the old page goes. The buttons do not change the model themselves: they call
 * the owner's callbacks, and the view changes when a model is next set. The header, the piece's
 * end and the transcript's widgets stay across rebuilds.
 */
#include "ui/reading/reading_view.h"

#include "paper/paper_label.h"
#include "paper/paper_text_button.h"
#include "paper/paper_theme.h"
#include "paper/wrapped_text.h"
#include "prefs/date_formatter.h"
#include "prefs/strings.h"
#include "ui/reading/delete_confirmation.h"
#include "ui/reading/reading_style.h"
#include "ui/reading/transcript_text.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <tuple>

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace reading {

std::size_t currentIndex(const ReadingModel& model) {
    // Falls back to 0 when there is no entry or the call does not list it, so the stepper's
    // counter then reads 1.
    if (!model.entry) {
        return 0;
    }
    const auto& insights = model.call.insights;
    const auto found = std::find_if(insights.begin(), insights.end(), [&](const InsightEntry& insight) {
        return insight.id == model.entry->id;
    });
    return found == insights.end() ? 0 : static_cast<std::size_t>(found - insights.begin());
}

bool showsTranscript(const ReadingModel& model) {
    // A transcript of another conversation does not count, and the piece stays in view. Everything
    // that chooses between the two pages asks this function, so they cannot disagree.
    return model.transcript && model.transcript->conversation == model.call.conversation;
}

QString bylineText(const ReadingModel& model) {
    // The transcript comes before the reflection, and the reflection before the insight.
    const QString kind = showsTranscript(model)  ? u"全文"_s
                         : model.call.reflection ? u"Wrenfal 的留言"_s
                                                 : u"Wrenfal 的洞见"_s;
    return WrenfalDateFormatter::fullDateTime(QString::fromStdString(model.call.at), model.language) +
           u" \u00B7 "_s + WrenfalStrings::t(kind, model.language);
}

QString scrollKey(const ReadingModel& model) {
    // Names the piece, for example "c1:i2" or "c1:reflection". Language and transcript are left
    // out, so a change in either keeps the reader's scroll position.
    return QString::fromStdString(model.call.conversation) + u':' +
           (model.entry ? QString::fromStdString(model.entry->id) : u"reflection"_s);
}

qreal sideMargin(qreal width) {
    // 600 wide gives 54; up to about 266 wide the margin stays 24.
    return std::max(0.09 * width, qreal{24});
}

// Earlier nodes are those the entry names as parents, later ones those that name the entry. Both
// lists follow the order of `allNodes` and hold copies, so they do not depend on the model
// afterwards.
Provenance provenance(const InsightEntry& entry, const std::vector<TreeNode>& allNodes) {
    Provenance links;
    // An entry without a parents value gets no links at all, not even to nodes that name it. An
    // empty list of parents does not stop the search for later ones.
    if (!entry.parents) {
        return links;
    }
    const auto contains = [](const std::vector<std::string>& ids, const std::string& id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    for (const TreeNode& node : allNodes) {
        if (node.topic) {
            continue;
        }
        if (contains(*entry.parents, node.id)) {
            links.earlier.push_back(node);
        }
        if (contains(node.parents, entry.id)) {
            links.later.push_back(node);
        }
    }
    return links;
}

} // namespace reading

namespace {

using reading::bodyLineGap;
using reading::bodySize;
using reading::fadeHeight;
using reading::linkSize;
using reading::tapSize;

constexpr qreal bylineSize = 14;
constexpr qreal closeSize = 26;
constexpr qreal reasonSize = 13;
constexpr qreal titleSize = 25;
constexpr qreal titleLineGap = 8;
constexpr qreal arrowSize = 22;
constexpr qreal counterSize = 14;
constexpr int arrowWidth = 38;
// The counter reaches this far under each arrow's box, which draws the three closer together than
// their click areas alone would allow.
constexpr int overlap = 6;
// Close button and stepper sit this much nearer the edge than the margin.
constexpr int outset = 12;
// The piece's end: below the body and its links.
constexpr int endGap = 28;

// The conversation's date as the byline writes it.
QString callDate(const ReadingModel& model) {
    return WrenfalDateFormatter::fullDateTime(QString::fromStdString(model.call.at), model.language);
}

// Selectable text with extra space between its lines, which plain label text cannot have: rich text
// whose lines are set `lineGap` apart.
QLabel* selectableText(const QString& text, qreal size, qreal lineGap, QWidget* parent) {
    QLabel* label = makePaperLabel(size, PaperTheme::ink, parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Escaping comes before the line breaks are put in; the other way round the tags themselves
    // would be escaped and shown. The text is also filled in last, so a "%1" in it is left as it
    // is.
    label->setText(
        u"<div style=\"line-height:%1px; -qt-line-height-type:line-distance;\">%2</div>"_s.arg(lineGap).arg(
            text.toHtmlEscaped().replace(u'\n', u"<br>"_s)));
    // As tall as the text wrapped to the width it is given.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    // The width hint is ignored, so the page decides the width and a long line cannot widen it.
    label->setSizePolicy(policy);
    return label;
}

// The previous and next buttons around the counter, overlapping a little.
class Stepper final : public QWidget {
public:
    // The index counts from 0 and must be below the count. At either end the arrow that would step
    // outside is disabled, so a click asks for a neighbour that exists.
    Stepper(std::size_t index, std::size_t count, WrenfalLanguage language, std::function<void(int)> onStep,
            QWidget* parent)
        : QWidget(parent) {
        const auto arrow = [&](const QString& glyph, const QString& key, bool enabled, int delta) {
            auto* button = new PaperTextButton(arrowSize, PaperTheme::muted, Qt::AlignCenter,
                                               QSize(arrowWidth, tapSize), this);
            button->setText(glyph);
            button->setAccessibleName(WrenfalStrings::t(key, language));
            button->setDisabledOpacity(0.32);
            button->setEnabled(enabled);
            connect(button, &QAbstractButton::clicked, this, [onStep, delta] { onStep(delta); });
            return button;
        };
        previous_ = arrow(u"\u2039"_s, u"上一篇"_s, index > 0, -1);
        counter_ = makePaperLabel(counterSize, PaperTheme::muted, this);
        counter_->setText(u"%1/%2"_s.arg(index + 1).arg(count));
        counter_->setAlignment(Qt::AlignCenter);
        next_ = arrow(u"\u203A"_s, u"下一篇"_s, index + 1 < count, +1);
        const int counterWidth =
            static_cast<int>(std::ceil(QFontMetricsF(counter_->font()).horizontalAdvance(counter_->text()))) +
            4;
        // With a counter 30 wide, the previous arrow spans 0 to 38, the counter 32 to 62 and the
        // next arrow 56 to 94, which is the fixed width set below.
        previous_->setGeometry(0, 0, arrowWidth, tapSize);
        counter_->setGeometry(arrowWidth - overlap, 0, counterWidth, tapSize);
        next_->setGeometry(arrowWidth - 2 * overlap + counterWidth, 0, arrowWidth, tapSize);
        setFixedSize(2 * arrowWidth + counterWidth - 2 * overlap, tapSize);
    }

    // Where the arrows' text sits: they are centred in their 44-point height.
    static qreal baseline() {
        // Has to use the arrows' own font and height, or the title and the arrows no longer share
        // a line.
        const QFontMetricsF metrics(PaperTheme::serif(arrowSize));
        return (tapSize - metrics.height()) / 2 + metrics.ascent();
    }

    PaperTextButton* previous_;
    QLabel* counter_;
    PaperTextButton* next_;
};

// The title beside the stepper, the two on the title's first baseline.
class TitleRow final : public QWidget {
public:
    TitleRow(const QString& title, Stepper* stepper, QWidget* parent)
        : QWidget(parent)
        , title_(title)
        , stepper_(stepper) {
        if (stepper_) {
            // The stepper may be null, and otherwise arrives with another parent. Its positions
            // are in this row's coordinates, so it must become a child here.
            stepper_->setParent(this);
        }
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const Placement placed = place(width);
        // The row ends at whichever reaches lower, the wrapped title or the stepper. A one-line
        // title can be shorter than the stepper's 44.
        return static_cast<int>(std::ceil(
            std::max(placed.titleTop + placed.title.height(), placed.stepperTop + (stepper_ ? tapSize : 0))));
    }
    QSize sizeHint() const override { return {width(), heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (stepper_) {
            stepper_->move(width() - stepper_->width(),
                           static_cast<int>(std::round(place(width()).stepperTop)));
        }
    }
    void paintEvent(QPaintEvent*) override {
        const Placement placed = place(width());
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(PaperTheme::ink);
        placed.title.draw(painter, QPointF(0, placed.titleTop));
    }

private:
    struct Placement {
        WrappedText title;
        qreal titleTop = 0;
        qreal stepperTop = 0;
    };

    // Measuring, moving the stepper and painting all go through this one calculation, so the
    // height asked for matches what is drawn.
    Placement place(int width) const {
        const QFont font = PaperTheme::serif(titleSize);
        // The title wraps short of the stepper with 8 between them; without a stepper it has the
        // whole row.
        const qreal titleWidth = width - (stepper_ ? stepper_->width() + 8 : 0);
        Placement placed{
            WrappedText(title_, font, std::max<qreal>(titleWidth, 1), Qt::AlignLeft, titleLineGap)};
        if (stepper_) {
            // If the title's ascent is 24 and the arrows' baseline is at 30, the offset is -6 and
            // the title moves down 6. A positive offset moves the stepper down instead, so at most
            // one of the two moves.
            const qreal offset = QFontMetricsF(font).ascent() - Stepper::baseline();
            placed.titleTop = std::max<qreal>(-offset, 0);
            placed.stepperTop = std::max<qreal>(offset, 0);
        }
        return placed;
    }

    QString title_;
    Stepper* stepper_;
};

// The scrolling article, keeping its fade on the bottom of what is in view.
class Article final : public QScrollArea {
public:
    explicit Article(QWidget* parent)
        : QScrollArea(parent)
        , fade_(reading::makeFade(this)) {
        setFrameShape(QFrame::NoFrame);
        // The page inside follows the viewport's width, so text wraps to it and there is nothing
        // to scroll sideways.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setPalette(paperTextPalette(palette(), PaperTheme::ink));
        viewport()->setAutoFillBackground(true);
        verticalScrollBar()->setStyleSheet(reading::scrollBarStyle());
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        const QRect view = viewport()->geometry();
        // Measured from the viewport, which leaves the scroll bar uncovered. QRect's bottom is the
        // last row inside, hence the 1: a viewport 600 high from 0 puts the fade at 552. The fade
        // is a child of the scroll area and not of the page, so it stays put while the page
        // scrolls.
        fade_->setGeometry(view.left(), view.bottom() + 1 - fadeHeight, view.width(), fadeHeight);
        fade_->raise();
    }

private:
    QWidget* fade_;
};

} // namespace

// The byline on one line: elided with "…" when it does not fit, its whole text then the tooltip.
class ReadingView::Byline final : public QLabel {
public:
    explicit Byline(QWidget* parent)
        : QLabel(parent) {
        setFont(PaperTheme::serif(bylineSize));
        setPalette(paperTextPalette(palette(), PaperTheme::muted));
        // The text's own width is ignored, so a long byline is cut short and does not force the
        // window wider.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    QString fullText() const { return full_; }
    void setFullText(const QString& text) {
        full_ = text;
        // The label's text may be the shortened form, so a screen reader is given the whole.
        setAccessibleName(text);
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() {
        const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(width(), 1));
        setToolTip(shown == full_ ? QString() : full_);
        // Setting a label's text makes the layout run again, so it is skipped when the shown form
        // is the same.
        if (shown != text()) {
            setText(shown);
        }
    }

    QString full_;
};

// The three callbacks given here are called without a check and must not be empty. Those for the
// transcript and for deleting may be missing and are checked at each use.
ReadingView::ReadingView(std::function<void()> onClose, std::function<void(int)> onStepInsight,
                         std::function<void(const TreeNode&)> onOpenNode, QWidget* parent)
    : QWidget(parent)
    , onClose_(std::move(onClose))
    , onStepInsight_(std::move(onStepInsight))
    , onOpenNode_(std::move(onOpenNode))
    , header_(new QWidget(this))
    , byline_(new Byline(header_))
    , close_(
          new PaperTextButton(closeSize, PaperTheme::ink, Qt::AlignCenter, QSize(tapSize, tapSize), header_))
    , article_(new Article(this))
    , column_(nullptr)
    , pageEnd_(new QWidget)
    , transcriptLink_(new PaperTextButton(linkSize, PaperTheme::muted, Qt::AlignLeft | Qt::AlignVCenter,
                                          QSize(0, tapSize), pageEnd_))
    , transcript_(new TranscriptText(this))
    , transcriptEnd_(new QWidget(this))
    , confirmation_(new DeleteConfirmation(this)) {
    setPalette(paperTextPalette(palette(), PaperTheme::ink));
    header_->setAutoFillBackground(true);
    close_->setText(u"\u00D7"_s);
    connect(close_, &QAbstractButton::clicked, this, [this] { closeShown(); });
    // Escape closes wherever the focus is in the window, as long as the view is shown: the question
    // first, then the transcript, then the piece.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            [this] { closeShown(); });
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setSpacing(8);
    headerRow->addWidget(byline_, 1);
    headerRow->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    // The article and the transcript both stretch, but one of them is hidden at a time, so the
    // visible one takes all the height below the header.
    layout->addWidget(article_, 1);
    layout->addWidget(transcript_, 1);
    layout->addWidget(transcriptEnd_);
    transcript_->hide();
    transcriptEnd_->hide();
    transcriptEnd_->setAutoFillBackground(true);
    auto* end = new QVBoxLayout(transcriptEnd_);
    end->setSpacing(0);
    // Each page has its own delete link and reason, since both pages can ask for the deletion.
    // `updateEnds` keeps the two pairs alike.
    std::tie(transcriptDelete_, transcriptReason_) = addDeleteLink(end, transcriptEnd_);

    // The piece's end: its conversation's words, and the way to let the conversation go.
    auto* pageEnd = new QVBoxLayout(pageEnd_);
    pageEnd->setSpacing(0);
    pageEnd->addSpacing(endGap);
    connect(transcriptLink_, &QAbstractButton::clicked, this, [this] {
        if (onOpenTranscript_) {
            onOpenTranscript_();
        }
    });
    pageEnd->addWidget(transcriptLink_);
    std::tie(pageDelete_, pageReason_) = addDeleteLink(pageEnd, pageEnd_);

    auto* pages = new QWidget;
    pages->setAutoFillBackground(true);
    auto* pagesColumn = new QVBoxLayout(pages);
    pagesColumn->setContentsMargins(0, 0, 0, 0);
    pagesColumn->setSpacing(0);
    // `pageEnd_` was made without a parent; the layout gives it to `pages`, which the article
    // takes over below.
    pagesColumn->addWidget(pageEnd_);
    // Holds a short piece at the top and does not let its parts spread over the spare height.
    pagesColumn->addStretch(1);
    article_->setWidget(pages);
    // Builds the page for the empty model now: `setModel` returns early for an equal model, so it
    // would not build one for a model with nothing in it.
    rebuild();
}

void ReadingView::setTranscriptActions(std::function<void()> onOpen, std::function<void()> onClose,
                                       std::function<void()> onDelete) {
    onOpenTranscript_ = std::move(onOpen);
    onCloseTranscript_ = std::move(onClose);
    onDelete_ = std::move(onDelete);
}

PaperTextButton* ReadingView::deleteLink() const {
    return reading::showsTranscript(model_) ? transcriptDelete_ : pageDelete_;
}

void ReadingView::closeShown() {
    // Only the question is closed here. For the other two the owner is told, and the view stays as
    // it is until a new model comes.
    if (confirmation_->isVisible()) {
        confirmation_->dismiss();
        // The question took the focus when it opened, so it goes back to the link on the page in
        // view.
        if (PaperTextButton* link = deleteLink()) {
            link->setFocus(Qt::TabFocusReason);
        }
    } else if (reading::showsTranscript(model_)) {
        if (onCloseTranscript_) {
            onCloseTranscript_();
        }
    } else {
        onClose_();
    }
}

void ReadingView::askToDelete() {
    confirmation_->ask(callDate(model_), model_.language, [this] {
        // Looked up when the answer comes, so callbacks replaced while the question is open are
        // the ones used.
        if (onDelete_) {
            onDelete_();
        }
    });
}

std::pair<PaperTextButton*, QLabel*> ReadingView::addDeleteLink(QVBoxLayout* column, QWidget* parent) {
    auto* link = new PaperTextButton(linkSize, PaperTheme::muted, Qt::AlignLeft | Qt::AlignVCenter,
                                     QSize(0, tapSize), parent);
    // Fixed, so only the words take clicks and not the whole row.
    link->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    column->addWidget(link);
    QLabel* why = makePaperLabel(reasonSize, PaperTheme::muted, parent);
    why->setWordWrap(true);
    why->hide();
    column->addWidget(why);
    connect(link, &QAbstractButton::clicked, this, [this] { askToDelete(); });
    return {link, why};
}

// Updates both pages' ends, the hidden one too, so that changing page finds it ready. Runs on each
// rebuild, as the language or the reason may have changed.
void ReadingView::updateEnds() {
    const auto say = [](PaperTextButton* link, const QString& text) {
        link->setText(text);
        // The size is fixed, so it must be taken again after every change of words or it would
        // stay that of the old ones.
        link->setFixedSize(link->sizeFor(10000));
    };
    say(transcriptLink_, WrenfalStrings::t(u"全文"_s, model_.language));
    const QString reason =
        model_.deleteBlockedKey ? WrenfalStrings::t(*model_.deleteBlockedKey, model_.language) : QString();
    const std::pair<PaperTextButton*, QLabel*> ends[] = {{pageDelete_, pageReason_},
                                                         {transcriptDelete_, transcriptReason_}};
    for (const auto& [link, why] : ends) {
        say(link, WrenfalStrings::t(u"删除这次谈话"_s, model_.language));
        if (model_.deleteBlockedKey && link->hasFocus()) {
            // A disabled control cannot keep the focus, and left alone Qt hands it along the window's
            // chain; it goes up to the control just above instead: the transcript's link, or the
            // transcript.
            QWidget* above = link == pageDelete_ ? static_cast<QWidget*>(transcriptLink_) : transcript_;
            // The focus ring is carried over: shown on the link before, shown on the new control
            // after.
            above->setFocus(link->showsFocusRing() ? Qt::TabFocusReason : Qt::OtherFocusReason);
        }
        // Said in words beside the dimmed link, and to a screen reader on the link itself.
        link->setEnabled(!model_.deleteBlockedKey);
        link->setAccessibleDescription(reason);
        why->setText(reason);
        why->setVisible(model_.deleteBlockedKey.has_value());
    }
}

QString ReadingView::byline() const {
    return byline_->fullText();
}

const QLabel* ReadingView::bylineLabel() const {
    return byline_;
}

void ReadingView::setModel(const ReadingModel& model) {
    // An equal model leaves the page alone, and with it the focus, the selection and the scroll
    // position.
    if (model == model_) {
        return;
    }
    // This and `fromEntry` need the old model, so both are taken before it is overwritten.
    const bool jump = reading::scrollKey(model) != reading::scrollKey(model_);
    // The question was about the conversation and the page it was asked from, while it could go.
    if (model.call.conversation != model_.call.conversation || model.deleteBlockedKey ||
        reading::showsTranscript(model) != reading::showsTranscript(model_)) {
        confirmation_->dismiss();
    }
    const std::string fromEntry = model_.entry ? model_.entry->id : std::string();
    model_ = model;
    rebuild(fromEntry);
    if (confirmation_->isVisible()) {
        // A question still open here is about the same conversation, but its language may be new.
        confirmation_->setTexts(callDate(model_), model_.language);
    }
    if (jump) {
        article_->verticalScrollBar()->setValue(0);
    }
}

void ReadingView::open(const ReadingModel& model) {
    setModel(model);
    // Goes to the top even when the model is the one already shown, where `setModel` would leave
    // the reader halfway down.
    article_->verticalScrollBar()->setValue(0);
}

ReadingView::FocusedControl ReadingView::focusedControl() const {
    using Kind = FocusedControl::Kind;
    const QWidget* focused = QApplication::focusWidget();
    // Controls outside the page, such as the close button or the piece's end, outlive a rebuild,
    // so their focus needs no handing over.
    if (focused == nullptr || page_ == nullptr || !page_->isAncestorOf(focused)) {
        return {};
    }
    const auto* painted = dynamic_cast<const PaintedButton*>(focused);
    const bool keyboard = painted != nullptr && painted->showsFocusRing();
    if (focused == previous_ || focused == next_) {
        return {focused == previous_ ? Kind::previous : Kind::next, {}, keyboard};
    }
    for (const auto& [nodeID, link] : links_) {
        if (focused == link) {
            return {Kind::link, nodeID, keyboard};
        }
    }
    // Whatever else has the focus inside the page counts as the body.
    return {Kind::body, {}, false};
}

// Finds where the focus goes on the new page, so it must run after the new controls are recorded.
// Null means the focus was not on the old page and is left alone.
QWidget* ReadingView::counterpart(const FocusedControl& used, const std::string& fromEntry) const {
    using Kind = FocusedControl::Kind;
    const auto usable = [](PaperTextButton* button) {
        return button != nullptr && button->isEnabled();
    };
    PaperTextButton* same = used.kind == Kind::previous ? previous_ : next_;
    PaperTextButton* other = used.kind == Kind::previous ? next_ : previous_;
    switch (used.kind) {
    case Kind::none:
        return nullptr;
    case Kind::body:
        if (body_ != nullptr) {
            return body_;
        }
        break;
    case Kind::previous:
    case Kind::next:
        // Stepping back from 2/3 to 1/3 leaves the previous arrow disabled, so the next arrow
        // takes the focus.
        if (usable(same)) {
            return same;
        }
        if (usable(other)) {
            return other;
        }
        break;
    case Kind::link: {
        // After following a link from one insight to another, the link leading back is preferred.
        // Failing that it is the first link, then a usable arrow.
        const auto back = std::find_if(links_.begin(), links_.end(),
                                       [&](const auto& link) { return link.first == fromEntry; });
        if (back != links_.end()) {
            return back->second;
        }
        if (!links_.empty()) {
            return links_.front().second;
        }
        if (usable(next_) || usable(previous_)) {
            return usable(next_) ? next_ : previous_;
        }
        break;
    }
    }
    // The header's close button is there on each page, which makes it the last resort.
    return close_;
}

void ReadingView::rebuild(const std::string& fromEntry) {
    const bool isNote = model_.call.reflection.has_value();
    const bool inTranscript = reading::showsTranscript(model_);
    // Asks whether the transcript would show if the view did, so the answer also holds while the
    // view itself is hidden.
    const bool wasInTranscript = transcript_->isVisibleTo(this);
    byline_->setFullText(reading::bylineText(model_));
    close_->setAccessibleName(WrenfalStrings::t(inTranscript ? u"关闭全文"_s
                                                : isNote     ? u"关闭留言"_s
                                                             : u"关闭洞见"_s,
                                                model_.language));

    // Focus moves to the new page before the old one goes: a focused control that hides hands the focus
    // on along the window's chain, to whatever comes next (the talk button).
    const FocusedControl used = focusedControl();
    QWidget* const old = page_;
    // The old controls live on until the event loop deletes them, so the pointers are cleared
    // first; `counterpart` must not return one from the page that is leaving.
    previous_ = nullptr;
    next_ = nullptr;
    body_ = nullptr;
    links_.clear();
    auto* content = new QWidget;
    page_ = content;
    column_ = new QVBoxLayout(content);
    column_->setSpacing(0);
    // Text lines end at the margin; the stepper reaches nearer the edge.
    auto* inset = new QVBoxLayout;
    inset->setSpacing(0);
    // The column's right margin is 12 less than its left, and this adds the 12 back: at a margin
    // of 54, 42 and 12.
    inset->setContentsMargins(0, 0, outset, 0);
    if (isNote) {
        column_->addSpacing(4);
        body_ =
            selectableText(QString::fromStdString(*model_.call.reflection), bodySize, bodyLineGap, content);
        inset->addWidget(body_);
        column_->addLayout(inset);
    } else if (model_.entry) {
        const InsightEntry& entry = *model_.entry;
        const std::size_t count = model_.call.insights.size();
        // A single insight has nothing to step to, so the title gets the full row.
        Stepper* stepper = count >= 2 ? new Stepper(reading::currentIndex(model_), count, model_.language,
                                                    onStepInsight_, content)
                                      : nullptr;
        if (stepper != nullptr) {
            previous_ = stepper->previous_;
            next_ = stepper->next_;
        }
        column_->addSpacing(4);
        column_->addWidget(new TitleRow(QString::fromStdString(entry.title), stepper, content));
        column_->addSpacing(22);
        body_ = selectableText(QString::fromStdString(entry.displayBody()), bodySize, bodyLineGap, content);
        inset->addWidget(body_);
        const reading::Provenance links = reading::provenance(entry, model_.allNodes);
        if (!links.earlier.empty() || !links.later.empty()) {
            inset->addSpacing(17);
            const auto addLink = [&](const TreeNode& node, const QString& arrow) {
                auto* link =
                    new PaperTextButton(linkSize, PaperTheme::muted, Qt::AlignLeft | Qt::AlignVCenter,
                                        QSize(0, tapSize), content);
                link->setText(arrow + QString::fromStdString(node.title));
                // A long title wraps, and the link grows with it.
                QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                policy.setHeightForWidth(true);
                link->setSizePolicy(policy);
                // The node is captured by value, because the list it comes from is gone by the
                // time of a click.
                connect(link, &QAbstractButton::clicked, this, [this, node] { onOpenNode_(node); });
                inset->addWidget(link);
                links_.emplace_back(node.id, link);
            };
            for (const TreeNode& node : links.earlier) {
                addLink(node, u"\u2190 "_s);
            }
            for (const TreeNode& node : links.later) {
                addLink(node, u"\u2192 "_s);
            }
        }
        column_->addLayout(inset);
    } else {
        // With neither a reflection nor an entry the layout was never added to the column, so
        // nothing else would delete it. The null then tells the code below to hide the piece's
        // end.
        delete inset;
        inset = nullptr;
    }
    // Index 0 puts the new page above the piece's end, and above the old page, which is still in
    // the layout.
    static_cast<QVBoxLayout*>(article_->widget()->layout())->insertWidget(0, content);
    updateEnds();
    pageEnd_->setVisible(inset != nullptr);
    if (inTranscript) {
        transcript_->setTranscript(*model_.transcript, model_.language);
    }
    article_->setVisible(!inTranscript);
    transcript_->setVisible(inTranscript);
    transcriptEnd_->setVisible(inTranscript);
    // The new column still has default margins, and no resize need follow to set them.
    applyMargins();
    // A child added to a parent already on screen starts hidden, and it has to be visible before
    // it is given the focus.
    content->show();
    if (inTranscript && !wasInTranscript) {
        transcript_->setFocus(Qt::OtherFocusReason);
    } else if (!inTranscript && wasInTranscript && transcriptLink_ != nullptr) {
        // Back on the piece it came from, at the link that left it.
        transcriptLink_->setFocus(Qt::TabFocusReason);
    } else if (QWidget* focus = counterpart(used, fromEntry)) {
        focus->setFocus(used.fromKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
    }
    // The old page goes later: a click on one of its buttons may be what brought the new values. The
    // article keeps its content widget, so that its place is kept unless the piece changed.
    if (old != nullptr) {
        // Taken out of the layout and hidden at once, so that it leaves no gap while it waits to
        // be deleted.
        article_->widget()->layout()->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
}

void ReadingView::applyMargins() {
    const int margin = static_cast<int>(std::round(reading::sideMargin(width())));
    header_->layout()->setContentsMargins(margin, 0, margin - outset, 0);
    // There is no column before the first rebuild.
    if (column_) {
        column_->setContentsMargins(margin, 0, margin - outset, 0);
    }
    // The bottom margin equals the fade's height, so the last line can be scrolled clear of it.
    pageEnd_->layout()->setContentsMargins(margin, 0, margin - outset, fadeHeight);
    transcript_->setSideMargins(margin, margin - outset);
    transcriptEnd_->layout()->setContentsMargins(margin, 0, margin - outset, 8);
}

void ReadingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyMargins();
    if (confirmation_->isVisible()) {
        // The question lies over the view outside any layout, so it is resized by hand. A hidden
        // one is sized when it is next asked.
        confirmation_->setGeometry(rect());
    }
}

} // namespace wrenfal
