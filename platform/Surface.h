// The native side of a window and its controls. The window is a toolkit window that owns its
// backing store and paints it itself; its controls are windowless areas of it. Label repaint
// requests are gathered per control and painted by the window once per pass of the event loop,
// all with one painter, so no region work happens in the toolkit besides one region per paint.
#pragma once

#include "Controls.h"
#include "Form.h"
#include "UserControl.h"

#include <QBackingStore>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QWindow>

#include <algorithm>
#include <vector>

class QPainter;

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

// The union of the rectangles as a region, built in the region's own form (bands of rows, each
// a sorted row of spans, bands with the same spans merged) in one pass, where adding them one by
// one would rebuild the bands for every rectangle.
QRegion regionOf(const std::vector<QRect>& rects);

// A control's area of its window: where it is, its labels, and what of it awaits a repaint.
struct UserControl::Surface {
    Surface(const platform::Controls& children, QColor backColor);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // Asks for `rect` (pixels of the control) to be repainted with the window's next paint.
    void requestRepaint(const QRect& rect);
    // Merges the pending rectangles that the requests left overlapping, so that the paint
    // draws each place once.
    void mergePending();
    // Places the control in its window (pixels); what it covered and covers is repainted.
    void setGeometry(const QRect& rect);
    // Paints the control's labels and background inside `rect` (window pixels, inside the
    // control's geometry): each label cut to the rectangle, in z-order, the rest filled.
    void paint(QPainter& painter, const QRect& rect, double twipsPerPixel, qreal pixelRatio);

    const platform::Controls& labels;
    QColor background;
    QRect geometry;                     // in the window, pixels
    Form::Surface* window = nullptr;    // the window it is an area of, once placed in one
    std::vector<QRect> pendingRepaints; // window pixels, inside geometry, merged
    std::vector<QRect> covered;         // scratch of paint(), kept to reuse its memory
};

// The top-level window: paints its controls into its own backing store and flushes it, keeps
// presses on a control from counting as clicks, swallows keys, and ends the program when closed.
struct Form::Surface : QWindow {
    Surface(Form& owner, QColor backColor);
    ~Surface() override;

    void adopt(UserControl::Surface& control);
    void release(UserControl::Surface& control);

    // Paints the controls' pending rectangles once the event loop comes round.
    void schedulePaint();
    // Paints the whole window once the event loop comes round.
    void scheduleFullPaint();
    // A fresh paint of the whole window into an image, as the backing store would hold it.
    QImage grab();

    // Paints done, and the region of the last one (window pixels): for tests and benchmarks.
    long paints = 0;
    QRegion lastPainted;

    // The backing store's image, for tests and benchmarks; null if it is not an image.
    const QImage* shownImage();

    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    Form& form;
    QColor background;
    QBackingStore store;
    std::vector<UserControl::Surface*> controls; // back to front: creation order
    std::vector<QRect> painting;                 // the rectangles of the paint under way
    bool paintPosted = false;
    bool fullPaintPending = false;
    bool pressed = false;

private:
    bool onControl(QPoint point) const;
    void paintPending();
    void paintAll();
    void paintControls(QPainter& painter, const QRect& bounds);
    template <class Paint> void present(const QRegion& region, Paint paint);
    void clearPending();
};

} // namespace platform
