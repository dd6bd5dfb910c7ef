/*
 * Plays a timed drawing in a widget and shows a still picture in another, both through a copy
 * scaled ahead of painting. In the animated view, showing the widget or changing its scene fixes a
 * start time, and each clock frame then goes through renderAt and present until the drawing stops
 * animating. Painting only copies the scaled image. Completion is decided in onFrame alone, so
 * showEvent and setScene do not themselves run the callback.
 */
#include "paper/sprout_view.h"

#include "paper/reduce_motion.h"

#include <QImageReader>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <utility>

namespace wrenfal {

QRectF centredSquare(const QRectF& bounds) {
    // Bounds of 300 by 200 give a side of 200, placed at x 50 and y 0 from their corner.
    const qreal side = std::min(bounds.width(), bounds.height());
    return {bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side};
}

QImage scaledForSquare(const QImage& image, qreal side, qreal ratio) {
    if (image.isNull() || side <= 0) {
        return {};
    }
    // A side of 100 at ratio 1.5 becomes 150 pixels; the floor of 1 keeps a tiny square from
    // rounding to an empty image. A picture that is not square is stretched to fit.
    const int pixels = std::max(1, qRound(side * ratio));
    QImage scaled = image.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

// The clock and the reduce-motion switch are held by reference, so both must outlive the view.
SproutInkView::SproutInkView(SproutInkScene scene, std::shared_ptr<const SproutInkData> ink,
                             FrameClock& clock, const ReduceMotion& reduceMotion,
                             std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent)
    , scene_(scene)
    , data_(std::move(ink))
    , clock_(clock)
    , frames_(clock, this)
    , reduceMotion_(reduceMotion)
    , onComplete_(std::move(onComplete)) {}

void SproutInkView::setScene(SproutInkScene scene) {
    if (scene == scene_) {
        return;
    }
    scene_ = scene;
    finished_ = false;
    startDate_.reset();
    if (!isVisible()) {
        // The new scene starts when the view appears.
        present(std::nullopt);
        return;
    }
    const FrameTime now = clock_.now();
    startDate_ = now;
    // Show the new scene's first moment at once (earlier strokes are already complete in it).
    present(renderAt(now).image);
    frames_.start([this](FrameTime time) { onFrame(time); });
}

void SproutInkView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (finished_) {
        return;
    }
    const FrameTime now = clock_.now();
    // A start time kept from an earlier showing is reused, so hidden time counts: hidden at 200 ms
    // and shown 1000 ms later, the drawing continues at 1200 ms.
    if (!startDate_) {
        startDate_ = now;
    }
    present(renderAt(now).image);
    frames_.start([this](FrameTime time) { onFrame(time); });
}

void SproutInkView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frames_.stop();
}

SproutInkFrame SproutInkView::renderAt(FrameTime time) const {
    // The empty frame is not animating, which is how a view without ink completes in onFrame.
    if (!data_ || !startDate_) {
        return {};
    }
    const double elapsedMs = millisecondsBetween(*startDate_, time);
    return data_->render(scene_, elapsedMs, reduceMotion_.isOn());
}

void SproutInkView::onFrame(FrameTime time) {
    SproutInkFrame frame = renderAt(time);
    present(std::move(frame.image));
    if (frame.animating) {
        return;
    }
    // This is set before the callback, which may call setScene and so clear it again for the next
    // scene.
    finished_ = true;
    frames_.stop();
    // The callback may replace or delete this view, so nothing of it is touched afterwards.
    if (const std::function<void()> onComplete = onComplete_) {
        // Calling a local copy keeps the function alive even if the view that owns the original is
        // deleted meanwhile.
        onComplete();
    }
}

void SproutInkView::present(std::optional<QImage> image) {
    image_ = std::move(image);
    rescale();
    update();
}

void SproutInkView::rescale() {
    scaled_ =
        image_ ? scaledForSquare(*image_, centredSquare(rect()).width(), devicePixelRatioF()) : QImage();
}

void SproutInkView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    rescale();
}

void SproutInkView::paintEvent(QPaintEvent*) {
    if (scaled_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(centredSquare(rect()), scaled_);
}

SproutStaticImage::SproutStaticImage(QWidget* parent)
    : SproutStaticImage(sproutPicturePath(), parent) {}

SproutStaticImage::SproutStaticImage(const QString& picturePath, QWidget* parent)
    : QWidget(parent) {
    QImageReader reader(picturePath);
    picture_ = reader.read();
}

void SproutStaticImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scaled_ = scaledForSquare(picture_, centredSquare(rect()).width(), devicePixelRatioF());
}

void SproutStaticImage::paintEvent(QPaintEvent*) {
    if (scaled_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(centredSquare(rect()), scaled_);
}

} // namespace wrenfal
