#pragma once

// The four intro scenes: the product name, the sprout growing one stroke per scene, the scene's text
// fading and lifting into place, and the continue hint. A tap advances; "跳过" ends the intro early.

#include "paper/frame_clock.h"
#include "paper/window_sized.h"
#include "prefs/language.h"

#include <QRectF>
#include <QWidget>
#include <functional>
#include <memory>

namespace wrenfal {

class PaperTextButton;
class ReduceMotion;
class SproutInkView;
struct SproutInkData;

class IntroView : public QWidget, public WindowSized {
public:
    // Where each part of the page goes.
    struct Layout {
        QRectF title;
        QRectF sprout;
        QRectF text; // the text block, at most 220 high
        QRectF hint;

        bool operator==(const Layout&) const = default;
    };
    // `window` is the size the figures follow; the parts are placed in `page`. When a text `textHeight`
    // high would run into the hint, the sprout gives up to half its size so that it does not.
    static Layout layout(QSizeF window, QSizeF page, qreal textHeight);
    // The page's parts as it draws them now.
    Layout currentLayout() const;

    IntroView(int sceneIndex, WrenfalLanguage language, FrameClock& clock, const ReduceMotion& reduceMotion,
              std::shared_ptr<const SproutInkData> ink, std::function<void()> onAdvance,
              std::function<void()> onSkip, const QWidget* window = nullptr, QWidget* parent = nullptr);

    // Places the sprout and the skip button again (the window's size changed).
    void relayout() override;

    // Clamped to the scenes there are.
    int sceneIndex() const { return sceneIndex_; }
    // A different scene starts the text animation over.
    void setSceneIndex(int sceneIndex);
    void setLanguage(WrenfalLanguage language);

    // The text block's opacity and downward offset as of the last frame.
    qreal textOpacity() const;
    qreal textOffset() const;
    // The scene's text laid out at the page's width: its height from the heading's top.
    qreal textHeight() const;
    // The tallest of the scenes' texts in the page's language, which the layout makes room for, so that
    // the sprout keeps its size from scene to scene.
    qreal tallestTextHeight() const { return tallestText_; }

    PaperTextButton* skipButton() const { return skip_; }
    SproutInkView* sproutView() const { return sprout_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    qreal textProgress() const;
    void startTextAnimation();
    void onFrame(FrameTime time);
    void retranslate();
    void advance();
    // Draws the scene's text with its top-left corner at `topLeft`; returns its height.
    qreal drawText(QPainter* painter, QPointF topLeft, int sceneIndex) const;

    int sceneIndex_;
    WrenfalLanguage language_;
    FrameClock& clock_;
    FrameSubscription frames_;
    const ReduceMotion& reduceMotion_;
    std::function<void()> onAdvance_;
    std::function<void()> onSkip_;
    FrameTime textStartedAt_;
    FrameTime now_;
    qreal tallestText_ = 0;

    QSizeF measuredSize() const;

    const QWidget* window_; // outlives the page (it is an ancestor), or null
    SproutInkView* sprout_;
    PaperTextButton* skip_;
};

} // namespace wrenfal
