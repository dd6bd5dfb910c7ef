#pragma once

// The sprout on screen: `SproutInkView` plays the ink drawing of one scene once, `SproutStaticImage`
// shows the finished picture. Both draw into the largest centred square of their rectangle.

#include "paper/frame_clock.h"
#include "paper/sprout_ink.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace wrenfal {

class ReduceMotion;

// The largest square centred in `bounds`.
QRectF centredSquare(const QRectF& bounds);

class SproutInkView : public QWidget {
public:
    // `ink` may be null (the picture could not be loaded): then nothing is drawn and the view completes
    // on its first frame. `onComplete` is called once per scene, on the frame the drawing is complete.
    SproutInkView(SproutInkScene scene, std::shared_ptr<const SproutInkData> ink, FrameClock& clock,
                  const ReduceMotion& reduceMotion, std::function<void()> onComplete = {},
                  QWidget* parent = nullptr);

    SproutInkScene scene() const { return scene_; }
    // A different scene starts the drawing over.
    void setScene(SproutInkScene scene);
    bool isFinished() const { return finished_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    SproutInkFrame renderAt(FrameTime time) const;
    void onFrame(FrameTime time);
    // Keeps `image` as the moment on screen and scales it for the drawing square.
    void present(std::optional<QImage> image);
    void rescale();

    SproutInkScene scene_;
    std::shared_ptr<const SproutInkData> data_;
    FrameClock& clock_;
    FrameSubscription frames_;
    const ReduceMotion& reduceMotion_;
    std::function<void()> onComplete_;

    // The drawing's time starts when the view first appears (and again when the scene changes).
    std::optional<FrameTime> startDate_;
    bool finished_ = false;
    std::optional<QImage>
        image_;     // the moment on screen at the picture's size (the final image once finished)
    QImage scaled_; // the same at the drawing square's size in device pixels
};

// `image` scaled with area averaging to the square `side` points wide at `ratio` device pixels per point.
QImage scaledForSquare(const QImage& image, qreal side, qreal ratio);

class SproutStaticImage : public QWidget {
public:
    explicit SproutStaticImage(QWidget* parent = nullptr);
    // Blank when the picture at `picturePath` is missing or cannot be decoded.
    explicit SproutStaticImage(const QString& picturePath, QWidget* parent = nullptr);

    bool hasPicture() const { return !picture_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage picture_;
    QImage scaled_; // the picture at the drawing square's size in device pixels
};

} // namespace wrenfal
