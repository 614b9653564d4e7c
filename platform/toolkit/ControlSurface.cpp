#include "ControlSurface.h"

#include "GlyphCache.h"
#include "ServerCanvas.h"
#include "Twips.h"

#include <QPainter>

namespace platform {
namespace {

// Beyond this many separate rectangles a control's pending ones become their bounding
// rectangle, so a window whose paints are held up keeps only a few.
constexpr std::size_t MaxPendingRepaints = 32;

// Draws the part `target` (device pixels) of a label's picture, whose top left is at `source`
// (pixels of the picture): a plain copy, with no clip.
void drawPart(QPainter& painter, const QRect& target, const QImage& picture, QPoint source) {
    painter.drawImage(target.topLeft(), picture, QRect(source, target.size()));
}

} // namespace

ControlSurface::ControlSurface(const platform::Controls& children, QColor backColor)
    : labels(children), background(backColor) {}

ControlSurface::~ControlSurface() {
    if (window != nullptr) window->release(*this);
}

void ControlSurface::requestRepaint(const QRect& rect) {
    if (window == nullptr) return;
    const QRect inWindow = overlap(rect.translated(geometry.topLeft()), geometry);
    // A label whose caption and colour both change asks twice for its rectangle, and a column's
    // labels unite into one pending rectangle: what it holds is pending, its paint requested.
    if (inWindow.isEmpty() || pendingRepaints.lastHolds(inWindow)) return;
    // A window that is not shown paints all of itself when it is.
    if (!window->shown()) return;
    pendingRepaints.add(inWindow);
    if (pendingRepaints.size() > MaxPendingRepaints)
        pendingRepaints = RectSet(pendingRepaints.bounds());
    window->schedulePaint();
}

void ControlSurface::mergePending() {
    pendingRepaints.merge();
}

void ControlSurface::setGeometry(const QRect& rect) {
    if (rect == geometry) return;
    geometry = rect;
    pendingRepaints.clear();
    // What the control uncovered shows the window again: rare enough to repaint it all.
    if (window != nullptr && window->shown()) window->scheduleFullPaint();
}

template <class Draw, class Fill>
void ControlSurface::paintLabels(const QRect& rect, const TwipsScale& scale, qreal pixelRatio,
                                 Draw draw, Fill fill) {
    GlyphCache& glyphs = SharedGlyphCache();
    const QPoint origin = geometry.topLeft();
    const bool scaled = pixelRatio != 1.0;
    const QRect area = scaled ? toDevicePixels(rect, pixelRatio) : rect;
    // The labels to draw are found first and their pictures asked for ahead: the look-ups
    // then wait for memory side by side rather than one after another (a paint finds its
    // pictures with the caches cold).
    drawn_.clear();
    for (const Label* label : labels.PaintOrder()) {
        if (!label->Visible()) continue;
        QRect cell = scale.toPixels(label->Rect()).translated(origin);
        if (scaled) cell = toDevicePixels(cell, pixelRatio);
        const QRect part = overlap(cell, area);
        if (part.isEmpty()) continue;
        glyphs.Prefetch(*label, cell.size(), pixelRatio);
        drawn_.push_back({label, cell, part});
    }
    covered_.clear();
    for (const Drawn& label : drawn_) {
        draw(label.cell, label.part, glyphs.Find(*label.label, label.cell.size(), pixelRatio));
        covered_.add(label.part);
    }
    if (covered_.isOnly(area)) return; // the labels cover it all
    RectSet uncovered(area);
    for (const QRect& label : covered_)
        uncovered.subtract(label);
    for (const QRect& piece : uncovered)
        fill(piece);
}

void ControlSurface::paint(QPainter& painter, const QRect& rect, const TwipsScale& scale,
                           qreal pixelRatio) {
    GlyphCache& glyphs = SharedGlyphCache();
    paintLabels(
        rect, scale, pixelRatio,
        [&](const QRect& cell, const QRect& part, const GlyphPicture& picture) {
            const QImage& image = glyphs.Image(picture);
            if (part == cell)
                painter.drawImage(cell.topLeft(), image);
            else
                drawPart(painter, part, image, part.topLeft() - cell.topLeft());
        },
        [&](const QRect& piece) { painter.fillRect(piece, background); });
}

void ControlSurface::paint(ServerCanvas& canvas, const QRect& rect, const TwipsScale& scale) {
    paintLabels(
        rect, scale, 1.0,
        [&](const QRect& cell, const QRect& part, const GlyphPicture& picture) {
            canvas.drawPicture(part.topLeft(), picture,
                               QRect(part.topLeft() - cell.topLeft(), part.size()));
        },
        [&](const QRect& piece) { canvas.fill(piece, background); });
}

} // namespace platform
