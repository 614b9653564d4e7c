// A control's windowless area of its window: where it is, how its labels are found, and what of
// it awaits a repaint. The window paints every control's pending rectangles once per pass of
// the event loop.
#pragma once

#include "RectSet.h"

#include "platform/LabelLook.h"
#include "platform/TwipsRect.h"

#include <QColor>
#include <QRect>

#include <functional>
#include <vector>

namespace platform {

class Canvas;
class ControlSurface;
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
    // Calls its argument with each label the control shows, back to front: the label's look
    // and its place in the control, in twips.
    using LabelVisit = std::function<void(const LabelLook& look, const TwipsRect& place)>;
    using LabelSource = std::function<void(const LabelVisit& visit)>;

    ControlSurface(LabelSource labels, QColor backColor);
    ~ControlSurface();
    ControlSurface(const ControlSurface&) = delete;
    ControlSurface& operator=(const ControlSurface&) = delete;

    // Joins a window, or leaves it with null; what was pending is dropped either way.
    void attach(SurfaceHost* window);

    // In the window, pixels.
    const QRect& geometry() const { return geometry_; }
    // Places the control in its window, in twips; what it covered and covers is repainted.
    void place(double left, double top, double width, double height);
    // Takes the place to pixels again, at the screen's scale as it is now.
    void rescale();

    // Asks for `rect` (pixels of the control) to be repainted with the window's next paint.
    void requestRepaint(const QRect& rect);
    // What awaits a repaint (window pixels, inside the geometry), merged so that a paint draws
    // each place once, and handed over: nothing is pending after.
    RectSet takePending();
    bool hasPending() const { return !pending_.empty(); }

    // Paints the control's labels and background inside `rect` (window pixels, inside the
    // geometry) on `canvas`, whose device pixels are `pixelRatio` to a window pixel: each label
    // cut to the rectangle, where no label in front of it lies, the rest filled.
    void paint(Canvas& canvas, const QRect& rect, const TwipsScale& scale, qreal pixelRatio);

private:
    void setGeometry(const QRect& rect);

    LabelSource labels_;
    QColor background_;
    double left_ = 0; // twips
    double top_ = 0;
    double width_ = 0;
    double height_ = 0;
    QRect geometry_;
    SurfaceHost* window_ = nullptr;
    RectSet pending_;

    // Scratch of paint(), kept to reuse its memory: the labels it draws, and where.
    struct Drawn {
        const LabelLook* look = nullptr;
        QRect cell;
        QRect part;
    };
    std::vector<Drawn> drawn_;
    RectSet covered_; // by the labels drawn so far
    RectSet shown_;   // of a label, where none drawn so far lies
};

} // namespace platform
