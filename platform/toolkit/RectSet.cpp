/*
 * Works on one unordered list of rectangles that may overlap, and turns it into a banded region on
 * request. Merging and cutting reorder the list freely, since a removed entry is overwritten by
 * the last one. Building the region works on a sorted copy, so the set itself stays as it was and
 * needs no merge beforehand.
 */
#include "RectSet.h"

namespace platform {

void RectSet::merge() {
    // A rectangle that has grown may now unite with one already passed over, so passes repeat
    // until one changes nothing.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < rects_.size(); ++i) {
            for (std::size_t j = i + 1; j < rects_.size();) {
                if (!unitesInto(rects_[i], rects_[j])) {
                    ++j;
                    continue;
                }
                rects_[i] = bounding(rects_[i], rects_[j]);
                // The last entry moves into slot j, so j stays put to test it next.
                rects_[j] = rects_.back();
                rects_.pop_back();
                merged = true;
            }
        }
    }
}

void RectSet::subtract(const QRect& cut) {
    for (std::size_t i = 0; i < rects_.size();) {
        const QRect piece = rects_[i];
        if (overlap(piece, cut).isEmpty()) {
            ++i;
            continue;
        }
        // The moved entry is tested next, as i stays. The parts appended below miss the cut, so
        // they are passed over later.
        rects_[i] = rects_.back();
        rects_.pop_back();
        const int top = std::max(piece.top(), cut.top());
        const int bottom = std::min(piece.bottom(), cut.bottom());
        if (piece.top() < cut.top())
            rects_.emplace_back(QPoint(piece.left(), piece.top()),
                                QPoint(piece.right(), cut.top() - 1));
        if (piece.bottom() > cut.bottom())
            rects_.emplace_back(QPoint(piece.left(), cut.bottom() + 1),
                                QPoint(piece.right(), piece.bottom()));
        // The sides span only the shared rows, so no parts overlap: cutting 3..5 both ways from
        // 0..9 leaves rows 0..2 and 6..9 whole, and columns 0..2 and 6..9 of rows 3..5.
        if (piece.left() < cut.left())
            rects_.emplace_back(QPoint(piece.left(), top), QPoint(cut.left() - 1, bottom));
        if (piece.right() > cut.right())
            rects_.emplace_back(QPoint(cut.right() + 1, top), QPoint(piece.right(), bottom));
    }
}

QRect RectSet::bounds() const {
    QRect all;
    // The null start must not reach bounding, which would stretch the result towards the origin.
    for (const QRect& rect : rects_)
        all = all.isEmpty() ? rect : bounding(all, rect);
    return all;
}

QRegion RectSet::region() const {
    // Left to right, so that each band's spans come out sorted.
    std::vector<QRect> sorted(rects_.begin(), rects_.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    // Where the union changes: every top edge, and every row just below a bottom edge.
    std::vector<int> edges;
    edges.reserve(sorted.size() * 2);
    for (const QRect& rect : sorted) {
        edges.push_back(rect.top());
        edges.push_back(rect.bottom() + 1);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    // Bands of rows between edges, each the merged spans of the rectangles that cross it; a
    // band that continues the one above with the same spans extends it instead.
    std::vector<QRect> banded;
    std::size_t previousBand = 0; // where the band above starts in `banded`
    for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
        const int top = edges[e];
        const int bottom = edges[e + 1] - 1;
        const std::size_t band = banded.size();
        for (const QRect& rect : sorted) {
            // No edge lies inside a band, so a rectangle covers it wholly or misses it. Rows 0..9
            // and 5..14 give bands 0..4, 5..9 and 10..14.
            if (rect.top() > top || rect.bottom() < bottom) continue;
            // The + 1 also joins spans that merely touch: columns 0..4 and 5..9 become 0..9.
            if (banded.size() > band && rect.left() <= banded.back().right() + 1)
                banded.back().setRight(std::max(banded.back().right(), rect.right()));
            else
                banded.emplace_back(QPoint(rect.left(), top), QPoint(rect.right(), bottom));
        }
        const std::size_t spans = banded.size() - band;
        if (spans == 0) continue;
        // The row test keeps bands apart across a gap, where previousBand still names the band
        // before it.
        const bool continues =
            band - previousBand == spans && banded[previousBand].bottom() + 1 == top &&
            std::equal(banded.begin() + static_cast<long>(band), banded.end(),
                       banded.begin() + static_cast<long>(previousBand),
                       [](const QRect& span, const QRect& above) {
                           return span.left() == above.left() && span.right() == above.right();
                       });
        if (!continues) {
            previousBand = band;
            continue;
        }
        banded.resize(band);
        for (std::size_t i = previousBand; i < band; ++i)
            banded[i].setBottom(bottom);
    }
    QRegion region;
    // setRects takes the rectangles as given, so they must already be sorted, disjoint and banded.
    region.setRects(banded.data(), static_cast<int>(banded.size()));
    return region;
}

} // namespace platform
