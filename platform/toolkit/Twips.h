// The one place where twips become pixels: 1440 twips to the logical inch, so 15 twips a pixel
// at 96 dpi; and where logical pixels become the device's, by its device pixel ratio.
#pragma once

#include "platform/TwipsRect.h"

#include <QRect>

class QPainter;

namespace platform {

// Twips per pixel, and rectangles of twips in pixels: by integer division where a pixel spans a
// whole number of twips (15 at 96 dpi), as it does on most screens. Every label that changes is
// converted when it asks for a repaint and again when it is painted.
class TwipsScale {
public:
    explicit TwipsScale(double twipsPerPixel);

    double twipsPerPixel() const { return perPixel_; }

    // Edges are rounded separately, halves to the even pixel, so rectangles that meet in twips
    // meet in pixels.
    QRect toPixels(const TwipsRect& rect) const {
        if (whole_ == 0) return dividedToPixels(rect);
        const int left = wholePixels(rect.Left);
        const int top = wholePixels(rect.Top);
        return {left, top, wholePixels(static_cast<long long>(rect.Left) + rect.Width) - left,
                wholePixels(static_cast<long long>(rect.Top) + rect.Height) - top};
    }

private:
    // An edge (an int, or the sum of two) in whole pixels, rounded half to even.
    int wholePixels(long long twips) const {
        long long pixels = twips / whole_;
        long long rest = twips % whole_;
        if (rest < 0) {
            rest += whole_;
            --pixels;
        }
        if (2 * rest > whole_ || (2 * rest == whole_ && (pixels & 1) != 0)) ++pixels;
        return static_cast<int>(pixels);
    }
    QRect dividedToPixels(const TwipsRect& rect) const;

    double perPixel_;
    long long whole_ = 0; // whole twips per pixel, or 0 where a pixel spans no whole number
};

// The primary screen's twips per pixel, from its logical dpi. Kept until the toolkit reports that
// the primary screen or its dpi changed: asked for on every repaint request.
const TwipsScale& screenScale();
double twipsPerPixel();

// A single place or length, rounded half to even.
int toPixels(double twips, double twipsPerPixel);

// Whether `twips` is a place or length whose pixels the toolkit can hold: a finite number within
// 2^24 pixels of the origin (the toolkit's largest window size), so that its pixels and their
// sums stay far inside an int.
bool inPixelRange(double twips, double twipsPerPixel);

// A rectangle of logical pixels in device pixels, edges rounded separately as above (halves
// away from zero, as the toolkit rounds a rectangle's top left when it scales one). Paints
// place everything by this one rule, so that at any ratio a repaint of a part draws the same
// pixels as a repaint of the whole: the toolkit's own scaling places images and fills by
// different rules, and does not scale at all for ratios below 1.
inline QRect toDevicePixels(const QRect& logical, qreal pixelRatio) {
    const auto edge = [pixelRatio](int pixels) { return qRound(pixels * pixelRatio); };
    const int left = edge(logical.left());
    const int top = edge(logical.top());
    return {left, top, edge(logical.left() + logical.width()) - left,
            edge(logical.top() + logical.height()) - top};
}

// Makes a painter just begun on a device of any pixel ratio take that device's own pixels.
void paintInDevicePixels(QPainter& painter);

} // namespace platform
