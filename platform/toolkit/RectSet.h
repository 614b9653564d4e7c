// Pixel rectangles kept as their union: rectangles are added (merged into one they unite with),
// merged once they have come to unite, taken out, and handed to the toolkit as a region. The
// one home of rectangle algebra: windows and controls only say what they repaint.
#pragma once

#include <QRect>
#include <QRegion>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace platform {

// QRect's intersection, union and containment are calls into the toolkit's library; on the paint
// path, where they run for every label, these inline ones stand in for them. An empty overlap means
// that the rectangles do not meet; `bounding` takes two rectangles that are not empty.
inline QRect overlap(const QRect& a, const QRect& b) {
    return {QPoint(std::max(a.left(), b.left()), std::max(a.top(), b.top())),
            QPoint(std::min(a.right(), b.right()), std::min(a.bottom(), b.bottom()))};
}
inline QRect bounding(const QRect& a, const QRect& b) {
    return {QPoint(std::min(a.left(), b.left()), std::min(a.top(), b.top())),
            QPoint(std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom()))};
}
inline bool holds(const QRect& outer, const QRect& inner) {
    return outer.left() <= inner.left() && inner.right() <= outer.right() &&
           outer.top() <= inner.top() && inner.bottom() <= outer.bottom();
}

// Whether the union of two rectangles is the rectangle bounding them, because they share their
// columns and their rows touch or overlap (labels stacked in a column, the common case, tried
// first) or one holds the other.
inline bool unitesInto(const QRect& a, const QRect& b) {
    if (a.left() == b.left() && a.right() == b.right())
        return a.top() <= b.bottom() + 1 && a.bottom() + 1 >= b.top();
    return holds(a, b) || holds(b, a);
}

class RectSet {
public:
    RectSet() = default;
    explicit RectSet(const QRect& rect) { add(rect); }

    // Adds `rect` (an empty one adds nothing): merged into a rectangle it unites into, else
    // appended. The most recent is tried first, which is the one that grows while a column's
    // labels come in turn, so stacked labels cost a few comparisons each. A grown rectangle may
    // come to hold others, and rectangles may overlap: merge() takes in what it can.
    void add(const QRect& rect) {
        if (rect.isEmpty()) return;
        for (std::size_t i = rects_.size(); i-- > 0;) {
            if (unitesInto(rects_[i], rect)) {
                rects_[i] = bounding(rects_[i], rect);
                return;
            }
        }
        rects_.push_back(rect);
    }

    // Merges the rectangles that unite into one another until none do.
    void merge();

    // Takes `cut` out of the union: each rectangle it meets is replaced by its parts above,
    // below, left and right of it. Disjoint rectangles stay disjoint.
    void subtract(const QRect& cut);

    // The rectangle bounding them all; empty for an empty set.
    QRect bounds() const;

    // The union as a region, built in the region's own form (bands of rows, each a sorted row of
    // spans, bands with the same spans merged) in one pass, where adding the rectangles one by
    // one would rebuild the bands for every rectangle.
    QRegion region() const;

    bool empty() const { return rects_.empty(); }
    std::size_t size() const { return rects_.size(); }
    // Whether the last rectangle, the one a run of stacked rectangles grows, holds `rect`: then
    // adding `rect` would change nothing, which this tells without trying every rectangle.
    bool lastHolds(const QRect& rect) const {
        return !rects_.empty() && holds(rects_.back(), rect);
    }
    // Whether the set is just `rect`.
    bool isOnly(const QRect& rect) const { return rects_.size() == 1 && rects_.front() == rect; }
    void clear() { rects_.clear(); } // keeps the memory, for sets reused on every paint
    auto begin() const { return rects_.begin(); }
    auto end() const { return rects_.end(); }

private:
    std::vector<QRect> rects_;
};

} // namespace platform
