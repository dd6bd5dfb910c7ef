#include "tree/view/tree_still_picture.h"

#include "paper/paper_theme.h"

#include <QPainter>
#include <QTransform>
#include <cmath>
#include <utility>

namespace wrenfal {

void TreeStillPicture::draw(QPainter& painter, const TreeMoment& moment, const TreeViewState& view,
                            const QImage& sprout, std::uint64_t sceneSerial, bool moving) {
    // The device's pixels per point as this painter reaches them: a widget rendered into another device
    // reports its own ratio, not the target's. A picture blitted off the pixel grid would be resampled.
    const QTransform toDevice = painter.deviceTransform();
    const qreal ratio = toDevice.m11();
    const bool onPixelGrid = toDevice.type() <= QTransform::TxScale && toDevice.m22() == ratio && ratio > 0 &&
                             toDevice.dx() == std::round(toDevice.dx()) &&
                             toDevice.dy() == std::round(toDevice.dy());
    if (moving || !onPixelGrid) {
        release();
        TreeRenderer::draw(painter, moment, view, sprout);
        return;
    }
    Key key{sceneSerial, moment.elapsed, *view.panZoom, view.underlined, sprout.cacheKey(), ratio};
    if (key != key_) {
        const QSizeF size = moment.scene->size;
        const QSize pixels(static_cast<int>(std::ceil(size.width() * ratio)),
                           static_cast<int>(std::ceil(size.height() * ratio)));
        if (image_.size() != pixels) {
            image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        }
        image_.setDevicePixelRatio(ratio);
        // Kept on the paper it stands on: drawn on transparency and blended later, antialiased edges and
        // text would come out a level off the direct draw.
        image_.fill(PaperTheme::paper);
        QPainter fill(&image_);
        TreeRenderer::draw(fill, moment, view, sprout);
        fill.end();
        key_ = std::move(key);
    }
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(), image_);
    painter.restore();
}

void TreeStillPicture::release() {
    key_.reset();
    image_ = QImage();
}

} // namespace wrenfal
