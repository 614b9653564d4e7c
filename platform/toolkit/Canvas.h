// The one seam between a window's paint and its display. Each way of putting a window's pixels
// on a display is one implementation: the toolkit's backing store (any display), copies that an
// X server makes from pictures it holds (ServerCanvas), buffers of the window's own on a Wayland
// display (WaylandCanvas), an image for reading back (ImageCanvas).
// A paint begins with the window's rectangles it repaints, draws pictures and fills in the
// window's device pixels, and shows what it drew when it ends.
#pragma once

#include "RectSet.h"

#include <QColor>
#include <QPoint>
#include <QRect>

namespace platform {

class GlyphPicture;

class Canvas {
public:
    Canvas() = default;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    virtual ~Canvas() = default;

    // Whether what earlier paints drew may not all show: the display found out since that it
    // could not draw some of it. The window then paints all of itself, not only what changed.
    virtual bool lostPaint() { return false; }

    // Starts a paint of `rects`, in the window's (logical) pixels; what is drawn stays inside
    // them.
    virtual void begin(const RectSet& rects) = 0;
    // Copies the part `source` of `picture` (in its own pixels) to `target`.
    virtual void drawPicture(QPoint target, const GlyphPicture& picture, const QRect& source) = 0;
    virtual void fill(const QRect& rect, QColor color) = 0;
    // Shows what the paint drew.
    virtual void end() = 0;
};

} // namespace platform
