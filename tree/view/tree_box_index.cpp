#include "tree/view/tree_box_index.h"

#include <algorithm>
#include <cmath>

namespace wrenfal {
namespace {

// Boxes meet when they overlap or touch: a point on an edge is inside, as QRectF::contains has it.
bool meets(const QRectF& a, const QRectF& b) {
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

bool holds(const QRectF& box, QPointF point) {
    return !box.isEmpty() && box.left() <= point.x() && point.x() <= box.right() && box.top() <= point.y() &&
           point.y() <= box.bottom();
}

} // namespace

TreeBoxIndex::TreeBoxIndex(std::vector<QRectF> boxes)
    : boxes_(std::move(boxes)) {
    std::size_t placed = 0;
    for (const QRectF& box : boxes_) {
        if (!box.isEmpty()) {
            bounds_ = placed++ == 0 ? box : bounds_.united(box);
        }
    }
    if (placed == 0) {
        return;
    }
    // About two items a cell, in cells shaped like the bounds; a box is listed in every cell it meets, so
    // where the boxes are large against such cells (a tree of tens of thousands of nodes laid out to fit
    // has long branches over tiny labels), the cells are made larger until the lists stay within
    // `entriesPerBox` a box.
    const double aspect = std::max(bounds_.width(), 1e-9) / std::max(bounds_.height(), 1e-9);
    const auto entries = [&] {
        std::size_t total = 0;
        for (const QRectF& box : boxes_) {
            if (!box.isEmpty()) {
                const Cells c = cellsOf(box);
                total += static_cast<std::size_t>(c.right - c.left + 1) *
                         static_cast<std::size_t>(c.bottom - c.top + 1);
            }
        }
        return total;
    };
    for (double cells = std::clamp(static_cast<double>(placed) / 2, 1.0, 65536.0);; cells /= 4) {
        columns_ = std::clamp(static_cast<int>(std::round(std::sqrt(cells * aspect))), 1, 1024);
        rows_ = std::clamp(static_cast<int>(std::round(cells / columns_)), 1, 1024);
        cellWidth_ = std::max(bounds_.width() / columns_, 1e-9);
        cellHeight_ = std::max(bounds_.height() / rows_, 1e-9);
        if ((columns_ == 1 && rows_ == 1) || entries() <= entriesPerBox * placed) {
            break;
        }
    }

    const auto cellCount = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
    std::vector<std::uint32_t> counts(cellCount + 1, 0);
    const auto forEachCell = [&](const QRectF& box, auto&& visit) {
        const Cells c = cellsOf(box);
        for (int row = c.top; row <= c.bottom; ++row) {
            for (int column = c.left; column <= c.right; ++column) {
                visit(static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                      static_cast<std::size_t>(column));
            }
        }
    };
    for (const QRectF& box : boxes_) {
        if (!box.isEmpty()) {
            forEachCell(box, [&](std::size_t cell) { ++counts[cell + 1]; });
        }
    }
    for (std::size_t cell = 0; cell < cellCount; ++cell) {
        counts[cell + 1] += counts[cell];
    }
    starts_ = counts;
    items_.resize(counts[cellCount]);
    for (std::size_t item = 0; item < boxes_.size(); ++item) {
        if (!boxes_[item].isEmpty()) {
            forEachCell(boxes_[item],
                        [&](std::size_t cell) { items_[counts[cell]++] = static_cast<std::uint32_t>(item); });
        }
    }
}

TreeBoxIndex::Cells TreeBoxIndex::cellsOf(const QRectF& area) const {
    const auto column = [&](double x) {
        return std::clamp(static_cast<int>(std::floor((x - bounds_.left()) / cellWidth_)), 0, columns_ - 1);
    };
    const auto row = [&](double y) {
        return std::clamp(static_cast<int>(std::floor((y - bounds_.top()) / cellHeight_)), 0, rows_ - 1);
    };
    return {column(area.left()), row(area.top()), column(area.right()), row(area.bottom())};
}

std::vector<std::size_t> TreeBoxIndex::meeting(const QRectF& area) const {
    std::vector<std::size_t> found;
    if (columns_ == 0 || !meets(area, bounds_)) {
        return found;
    }
    const Cells c = cellsOf(area);
    const std::size_t first = static_cast<std::size_t>(c.top) * static_cast<std::size_t>(columns_);
    const std::size_t last = static_cast<std::size_t>(c.bottom) * static_cast<std::size_t>(columns_) +
                             static_cast<std::size_t>(c.right);
    // Over a good part of the grid, one pass over the boxes is quicker and already in order.
    if (starts_[last + 1] - starts_[first] > boxes_.size() / 4) {
        for (std::size_t item = 0; item < boxes_.size(); ++item) {
            if (!boxes_[item].isEmpty() && meets(boxes_[item], area)) {
                found.push_back(item);
            }
        }
        return found;
    }
    for (int row = c.top; row <= c.bottom; ++row) {
        const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_);
        for (int column = c.left; column <= c.right; ++column) {
            const std::size_t cell = rowStart + static_cast<std::size_t>(column);
            for (std::uint32_t at = starts_[cell]; at < starts_[cell + 1]; ++at) {
                const QRectF& box = boxes_[items_[at]];
                // Each item once: from the first of its cells that the area covers.
                const Cells own = cellsOf(box);
                if (row == std::max(own.top, c.top) && column == std::max(own.left, c.left) &&
                    meets(box, area)) {
                    found.push_back(items_[at]);
                }
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::size_t> TreeBoxIndex::holding(QPointF point) const {
    std::vector<std::size_t> found;
    if (columns_ == 0 || !holds(bounds_, point)) {
        return found;
    }
    const Cells c = cellsOf(QRectF(point, point));
    const std::size_t cell = static_cast<std::size_t>(c.top) * static_cast<std::size_t>(columns_) +
                             static_cast<std::size_t>(c.left);
    for (std::uint32_t at = starts_[cell]; at < starts_[cell + 1]; ++at) {
        if (holds(boxes_[items_[at]], point)) {
            found.push_back(items_[at]);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace wrenfal
