#include "ControlSurface.h"

#include "Canvas.h"
#include "GlyphCache.h"
#include "Twips.h"

namespace platform {
namespace {

// Beyond this many separate rectangles a control's pending ones become their bounding
// rectangle, so a window whose paints are held up keeps only a few.
constexpr std::size_t MaxPendingRepaints = 32;

} // namespace

ControlSurface::ControlSurface(LabelSource labels, QColor backColor)
    : labels_(std::move(labels)), background_(backColor) {}

ControlSurface::~ControlSurface() {
    if (window_ != nullptr) window_->release(*this);
}

void ControlSurface::attach(SurfaceHost* window) {
    window_ = window;
    pending_.clear();
}

void ControlSurface::requestRepaint(const QRect& rect) {
    if (window_ == nullptr) return;
    const QRect inWindow = overlap(rect.translated(geometry_.topLeft()), geometry_);
    // A label whose caption and colour both change asks twice for its rectangle, and a column's
    // labels unite into one pending rectangle: what it holds is pending, its paint requested.
    if (inWindow.isEmpty() || pending_.lastHolds(inWindow)) return;
    // A window that is not shown paints all of itself when it is.
    if (!window_->shown()) return;
    pending_.add(inWindow);
    if (pending_.size() > MaxPendingRepaints) pending_ = RectSet(pending_.bounds());
    window_->schedulePaint();
}

RectSet ControlSurface::takePending() {
    pending_.merge();
    RectSet taken = std::move(pending_);
    pending_.clear();
    return taken;
}

void ControlSurface::place(double left, double top, double width, double height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    rescale();
}

void ControlSurface::rescale() {
    // Each edge rounded on its own, as a label's are, so that the labels meet the control's edges.
    const double perPixel = twipsPerPixel();
    const int x = toPixels(left_, perPixel);
    const int y = toPixels(top_, perPixel);
    setGeometry(QRect(x, y, toPixels(left_ + width_, perPixel) - x,
                      toPixels(top_ + height_, perPixel) - y));
}

void ControlSurface::setGeometry(const QRect& rect) {
    if (rect == geometry_) return;
    geometry_ = rect;
    pending_.clear();
    // What the control uncovered shows the window again: rare enough to repaint it all.
    if (window_ != nullptr && window_->shown()) window_->scheduleFullPaint();
}

void ControlSurface::paint(Canvas& canvas, const QRect& rect, const TwipsScale& scale,
                           qreal pixelRatio) {
    GlyphCache& glyphs = sharedGlyphCache();
    const QPoint origin = geometry_.topLeft();
    const bool scaled = pixelRatio != 1.0;
    const QRect area = scaled ? toDevicePixels(rect, pixelRatio) : rect;
    // The labels to draw are found first and their pictures asked for ahead: the look-ups
    // then wait for memory side by side rather than one after another (a paint finds its
    // pictures with the caches cold).
    drawn_.clear();
    labels_([&](const LabelLook& look, const TwipsRect& place) {
        QRect cell = scale.toPixels(place).translated(origin);
        if (scaled) cell = toDevicePixels(cell, pixelRatio);
        const QRect part = overlap(cell, area);
        if (part.isEmpty()) return;
        glyphs.prefetch(look, cell.size(), pixelRatio);
        drawn_.push_back({&look, cell, part});
    });
    // Each label is drawn where no label in front of it lies, front to back: every pixel is
    // written once, and what a canvas drew at a place last is all that place shows.
    covered_.clear();
    for (std::size_t i = drawn_.size(); i-- > 0;) {
        const Drawn& label = drawn_[i];
        const GlyphPicture& picture = glyphs.find(*label.look, label.cell.size(), pixelRatio);
        shown_.clear();
        shown_.add(label.part);
        for (const QRect& inFront : covered_)
            shown_.subtract(inFront);
        for (const QRect& piece : shown_)
            canvas.drawPicture(piece.topLeft(), picture,
                               QRect(piece.topLeft() - label.cell.topLeft(), piece.size()));
        covered_.add(label.part);
    }
    if (covered_.isOnly(area)) return; // the labels cover it all
    RectSet uncovered(area);
    for (const QRect& label : covered_)
        uncovered.subtract(label);
    for (const QRect& piece : uncovered)
        canvas.fill(piece, background_);
}

} // namespace platform
