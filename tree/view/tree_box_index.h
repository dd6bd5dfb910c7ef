#pragma once

// A uniform grid over boxes in the tree group's points: which boxes may meet an area, without looking at
// every box. Drawing culls through it and hit testing asks it first, so both see the same boxes.

#include <QPointF>
#include <QRectF>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wrenfal {

class TreeBoxIndex {
public:
    // The cells' lists hold at most about this many entries per box.
    static constexpr std::size_t entriesPerBox = 8;

    TreeBoxIndex() = default;
    // One box per item; an empty box is never found.
    explicit TreeBoxIndex(std::vector<QRectF> boxes);

    // The items whose box meets `area` (edges included), ascending.
    std::vector<std::size_t> meeting(const QRectF& area) const;
    // The items whose box holds `point`, ascending.
    std::vector<std::size_t> holding(QPointF point) const;

    std::size_t size() const { return boxes_.size(); }
    // Entries in the cells' lists: each box once for every cell it meets.
    std::size_t entries() const { return items_.size(); }
    const QRectF& box(std::size_t item) const { return boxes_[item]; }
    bool operator==(const TreeBoxIndex&) const = default;

private:
    struct Cells {
        int left = 0, top = 0, right = -1, bottom = -1;
    };
    Cells cellsOf(const QRectF& area) const;

    std::vector<QRectF> boxes_;
    QRectF bounds_;
    int columns_ = 0;
    int rows_ = 0;
    double cellWidth_ = 1;
    double cellHeight_ = 1;
    // Items by cell, row by row: cell c holds items_[starts_[c]] up to items_[starts_[c + 1]].
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> items_;
};

} // namespace wrenfal
