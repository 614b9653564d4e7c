// A control's windowless area of its window: where it is, its labels, and what of it awaits a
// repaint. The window paints every control's pending rectangles once per pass of the event loop.
#pragma once

#include "RectSet.h"

#include "platform/Controls.h"

#include <QColor>
#include <QRect>

#include <vector>

class QPainter;

namespace platform {

class ControlSurface;
class ServerCanvas;
class TwipsScale;

// What a control's area asks of the window it is an area of.
class SurfaceHost {
public:
    virtual ~SurfaceHost() = default;

    // Whether the window is on screen; one that is not paints all of itself when it is.
    virtual bool shown() const = 0;
    // Paints the controls' pending rectangles, or the whole window, once the loop comes round.
    virtual void schedulePaint() = 0;
    virtual void scheduleFullPaint() = 0;
    // The control is going away.
    virtual void release(ControlSurface& control) = 0;
};

class ControlSurface {
public:
    ControlSurface(const platform::Controls& children, QColor backColor);
    ~ControlSurface();
    ControlSurface(const ControlSurface&) = delete;
    ControlSurface& operator=(const ControlSurface&) = delete;

    // Asks for `rect` (pixels of the control) to be repainted with the window's next paint.
    void requestRepaint(const QRect& rect);
    // Merges the pending rectangles that the requests left overlapping, so that the paint
    // draws each place once.
    void mergePending();
    // Places the control in its window (pixels); what it covered and covers is repainted.
    void setGeometry(const QRect& rect);
    // Paints the control's labels and background inside `rect` (window pixels, inside the
    // control's geometry): each label cut to the rectangle, in z-order, the rest filled. The
    // painter takes device pixels, `pixelRatio` of them to a window pixel.
    void paint(QPainter& painter, const QRect& rect, const TwipsScale& scale, qreal pixelRatio);
    // The same, drawn into the window on the display server (at a pixel ratio of 1).
    void paint(ServerCanvas& canvas, const QRect& rect, const TwipsScale& scale);

    const platform::Controls& labels;
    QColor background;
    QRect geometry;                // in the window, pixels
    SurfaceHost* window = nullptr; // the window it is an area of, once placed in one
    RectSet pendingRepaints;       // window pixels, inside geometry

private:
    // Paints the labels inside `rect` with `draw(cell, part, picture)` and the rest with
    // `fill(piece)`, for both kinds of paint.
    template <class Draw, class Fill>
    void paintLabels(const QRect& rect, const TwipsScale& scale, qreal pixelRatio, Draw draw,
                     Fill fill);

    // Scratch of paint(), kept to reuse its memory: the labels it draws, and where.
    struct Drawn {
        const Label* label = nullptr;
        QRect cell;
        QRect part;
    };
    std::vector<Drawn> drawn_;
    RectSet covered_;
};

} // namespace platform
