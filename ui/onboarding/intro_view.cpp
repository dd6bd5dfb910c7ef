/*
 * Shows one scene of an introduction: title, sprout, text, hint and a skip button. A new scene or
 * language goes through retranslate(), which refreshes the accessible texts and calls relayout();
 * painting then works from the same layout. The text fades in and settles into place, driven by
 * frames between textStartedAt_ and now_, and the frames stop once it is done. A tap or key only
 * runs the advance callback; the scene itself changes when setSceneIndex() is called.
 */
#include "ui/onboarding/intro_view.h"

#include "paper/paper_text_button.h"
#include "paper/paper_theme.h"
#include "paper/reduce_motion.h"
#include "paper/sprout_view.h"
#include "paper/wrapped_text.h"
#include "prefs/strings.h"
#include "ui/onboarding/onboarding_metrics.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace {

const QString productName = u"Wrenfal"_s;

int sceneCount() {
    return static_cast<int>(WrenfalStrings::introScenes().size());
}

int clampScene(int index) {
    // With three scenes, -1 becomes 0 and 7 becomes 2. There must be at least one scene, as
    // std::clamp needs its lower bound not to exceed the upper.
    return std::clamp(index, 0, sceneCount() - 1);
}

// Used both to measure the title in layout() and to draw it, so the two agree on its height.
QFont titleFont() {
    QFont font = PaperTheme::serif(Onboarding::introTitleSize);
    font.setLetterSpacing(QFont::AbsoluteSpacing, Onboarding::introTitleTracking);
    return font;
}

QRect outward(const QRectF& rect) {
    // Gives the smallest whole-pixel rectangle that holds the given one: an x of 10.4 and a width
    // of 100 become 10 and 101. Plain rounding could crop an edge.
    return rect.toAlignedRect();
}

} // namespace

// `window` chooses the metrics and `page` the coordinates. The title is placed from the top and
// the hint from the bottom; the sprout and the text then share what lies between.
IntroView::Layout IntroView::layout(QSizeF window, QSizeF page, qreal textHeight) {
    const Onboarding::IntroMetrics m = Onboarding::introMetrics(window);
    const qreal w = page.width();
    const qreal h = page.height();
    Layout result;
    result.title = QRectF(0, m.titleTop, w, QFontMetricsF(titleFont()).height());
    const qreal hintHeight = std::max(Onboarding::introHintMinHeight,
                                      QFontMetricsF(PaperTheme::serif(Onboarding::hintFontSize)).height());
    result.hint = QRectF(0, h - m.hintBottom - hintHeight, w, hintHeight);
    // In a short window the text would run into the hint: the sprout makes way first.
    const qreal sproutTop = result.title.bottom() + m.titleBottom;
    const qreal spare = result.hint.top() - m.textPadding - textHeight - m.textPadding - sproutTop;
    // With the hint at 600, padding 20, text 250 and sproutTop 150, spare is 160; a sproutSize of
    // 200 then gives a sprout of 160. Text of 400 leaves only 10, and the sprout stops at its
    // lower limit of 100.
    const qreal sprout = std::clamp(spare, m.sproutSize / 2, m.sproutSize);
    result.sprout = QRectF((w - sprout) / 2, sproutTop, sprout, sprout);
    const qreal textTop = result.sprout.bottom() + m.textPadding;
    // The block gives way before the hint does; its text may still run past it (it is never cut).
    const qreal room = std::max<qreal>(result.hint.top() - m.textPadding - textTop, 0);
    result.text =
        QRectF((w - m.textWidth) / 2, textTop, m.textWidth, std::min(Onboarding::introTextMaxHeight, room));
    return result;
}

IntroView::IntroView(int sceneIndex, WrenfalLanguage language, FrameClock& clock,
                     const ReduceMotion& reduceMotion, std::shared_ptr<const SproutInkData> ink,
                     std::function<void()> onAdvance, std::function<void()> onSkip, const QWidget* window,
                     QWidget* parent)
    : QWidget(parent)
    , sceneIndex_(clampScene(sceneIndex))
    , language_(language)
    , clock_(clock)
    , frames_(clock, this)
    , reduceMotion_(reduceMotion)
    , onAdvance_(std::move(onAdvance))
    , onSkip_(std::move(onSkip))
    , textStartedAt_(clock.now())
    , now_(textStartedAt_)
    , window_(window)
    , sprout_(new SproutInkView(SproutInkScene::intro(sceneIndex_), std::move(ink), clock, reduceMotion, {},
                                this))
    , skip_(new PaperTextButton(
          Onboarding::skipFontSize, PaperTheme::muted, Qt::AlignCenter,
          QSize(static_cast<int>(Onboarding::skipMinWidth), static_cast<int>(Onboarding::skipMinHeight)),
          this)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(skip_, &QAbstractButton::clicked, this, [this] {
        // Copied first, so the function outlives onSkip_ if it destroys the page. An empty one is
        // ignored.
        if (const std::function<void()> skip = onSkip_) {
            skip();
        }
    });
    // The setting changes textProgress() at once, so the text is redrawn even when no frames are
    // running.
    connect(&reduceMotion_, &ReduceMotion::changed, this, [this] { update(); });
    // Comes last because it needs both children: it names the skip button and runs the first
    // relayout().
    retranslate();
}

void IntroView::setSceneIndex(int sceneIndex) {
    const int index = clampScene(sceneIndex);
    // Compares the clamped index, so asking for a scene past the last while on the last does not
    // start the fade again.
    if (index == sceneIndex_) {
        return;
    }
    sceneIndex_ = index;
    sprout_->setScene(SproutInkScene::intro(sceneIndex_));
    retranslate();
    startTextAnimation();
}

void IntroView::setLanguage(WrenfalLanguage language) {
    if (language == language_) {
        return;
    }
    language_ = language;
    // The text animation is not restarted: a new language changes the words and their layout, not
    // the progress.
    retranslate();
}

void IntroView::retranslate() {
    // The page holds the focus and draws its texts: screen readers read them from its name and description.
    const WrenfalStrings::IntroScene& scene =
        WrenfalStrings::introScenes()[static_cast<std::size_t>(sceneIndex_)];
    QStringList words;
    for (const QString& paragraph : scene.paragraphs) {
        words << WrenfalStrings::t(paragraph, language_);
    }
    words << WrenfalStrings::t(u"轻触屏幕任意位置继续"_s, language_);
    setAccessibleName(WrenfalStrings::t(scene.heading, language_));
    setAccessibleDescription(words.join(u'\n'));
    skip_->setText(WrenfalStrings::t(u"跳过"_s, language_));
    // The last scene has nothing left to skip: of three scenes, 0 and 1 show the button and 2
    // hides it.
    skip_->setVisible(sceneIndex_ < sceneCount() - 1);
    // Another language wraps to other heights and gives the skip button another width, so both are
    // measured again.
    relayout();
    update();
}

qreal IntroView::textProgress() const {
    if (reduceMotion_.isOn()) {
        return 1;
    }
    return Onboarding::introTextProgress(secondsBetween(textStartedAt_, now_));
}

qreal IntroView::textOpacity() const {
    return textProgress();
}

qreal IntroView::textOffset() const {
    // Starts introTextDrop below the final place and rises to it: with a drop of 10, progress 0.3
    // leaves the text 7 down, and progress 1 leaves it at 0.
    return Onboarding::introTextDrop * (1 - textProgress());
}

void IntroView::startTextAnimation() {
    textStartedAt_ = clock_.now();
    now_ = textStartedAt_;
    // A hidden page asks for no frames; showEvent() calls this again and starts the animation
    // then. With reduced motion the progress is already 1.
    if (!reduceMotion_.isOn() && isVisible()) {
        frames_.start([this](FrameTime time) { onFrame(time); });
    }
    update();
}

void IntroView::onFrame(FrameTime time) {
    now_ = time;
    // now_ is already at the end here, so the update below still paints the finished text after
    // the frames stop.
    if (textProgress() >= 1) {
        frames_.stop();
    }
    update();
}

void IntroView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        setFocus(Qt::OtherFocusReason); // Return or Space then tap the page too
        startTextAnimation();
    }
}

void IntroView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frames_.stop();
}

void IntroView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

QSizeF IntroView::measuredSize() const {
    return window_ ? QSizeF(window_->size()) : QSizeF(size());
}

IntroView::Layout IntroView::currentLayout() const {
    // Uses the cached tallestText_, so relayout() has to run after anything that changes the text
    // heights.
    return layout(measuredSize(), size(), tallestText_);
}

void IntroView::relayout() {
    tallestText_ = 0;
    // Measures all scenes, not just the current one. Heights of 180, 240 and 210 give 240 for
    // each, so the sprout keeps its size and place from scene to scene.
    for (int scene = 0; scene < sceneCount(); ++scene) {
        tallestText_ = std::max(tallestText_, drawText(nullptr, QPointF(), scene));
    }
    const Layout parts = currentLayout();
    sprout_->setGeometry(outward(parts.sprout));
    const Onboarding::IntroMetrics m = Onboarding::introMetrics(measuredSize());
    const QSize skipSize = skip_->sizeHint();
    // Placed by its right edge: in a page 400 wide, a margin of 16 and a button of 60 put its left
    // at 324.
    skip_->setGeometry(static_cast<int>(std::round(width() - m.skipRight)) - skipSize.width(),
                       static_cast<int>(std::round(m.skipTop)), skipSize.width(), skipSize.height());
}

void IntroView::advance() {
    // The callback usually replaces this page, so nothing of it is touched afterwards.
    if (const std::function<void()> onAdvance = onAdvance_) {
        onAdvance();
    }
}

void IntroView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        advance();
    }
}

void IntroView::keyPressEvent(QKeyEvent* event) {
    // The keyboard's way of tapping the page.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Holding the key down advances once. The repeats are still consumed by the return below,
        // so they do not reach the parent.
        if (!event->isAutoRepeat()) {
            advance();
        }
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// Measures when `painter` is null and draws otherwise, returning the height either way; one path
// for both keeps the layout true to what is painted. A heading of 30 with 12 below it and
// paragraphs of 40 and 60 with a gap of 10 give 152.
qreal IntroView::drawText(QPainter* painter, QPointF topLeft, int sceneIndex) const {
    const Onboarding::IntroMetrics m = Onboarding::introMetrics(measuredSize());
    const WrenfalStrings::IntroScene& scene =
        WrenfalStrings::introScenes()[static_cast<std::size_t>(sceneIndex)];
    qreal y = topLeft.y();
    const WrappedText heading(WrenfalStrings::t(scene.heading, language_), PaperTheme::serif(m.headingSize),
                              m.textWidth, Qt::AlignHCenter);
    if (painter) {
        painter->setPen(PaperTheme::ink);
        heading.draw(*painter, QPointF(topLeft.x(), y));
    }
    y += heading.height() + m.headingBottom;
    for (qsizetype index = 0; index < scene.paragraphs.size(); ++index) {
        // The gap goes between paragraphs only; the first is already set off by headingBottom.
        if (index > 0) {
            y += m.paragraphGap;
        }
        const WrappedText paragraph(WrenfalStrings::t(scene.paragraphs[index], language_),
                                    PaperTheme::serif(m.bodySize), m.textWidth, Qt::AlignLeft, m.lineGap);
        if (painter) {
            painter->setPen(PaperTheme::introBody);
            paragraph.draw(*painter, QPointF(topLeft.x(), y));
        }
        y += paragraph.height();
    }
    return y - topLeft.y();
}

qreal IntroView::textHeight() const {
    // The current scene's own height, whereas the layout uses the tallest scene's.
    return drawText(nullptr, QPointF(), sceneIndex_);
}

void IntroView::paintEvent(QPaintEvent*) {
    const Layout parts = currentLayout();
    QPainter painter(this);
    painter.fillRect(rect(), PaperTheme::paper);
    painter.setRenderHint(QPainter::TextAntialiasing);

    painter.setPen(PaperTheme::ink);
    painter.setFont(titleFont());
    painter.drawText(parts.title, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, productName);

    painter.setFont(PaperTheme::serif(Onboarding::hintFontSize));
    painter.setPen(PaperTheme::advanceText);
    painter.drawText(parts.hint, Qt::AlignCenter | Qt::TextSingleLine,
                     WrenfalStrings::t(u"轻触屏幕任意位置继续"_s, language_));

    // Set after the title and hint are drawn, so only the scene's text fades in.
    painter.setOpacity(textOpacity());
    // The offset moves the drawing alone; the layout's rectangles stay put during the animation.
    drawText(&painter, parts.text.topLeft() + QPointF(0, textOffset()), sceneIndex_);
}

} // namespace wrenfal
