// The one place where twips become pixels: 1440 twips to the logical inch, so 15 twips a pixel
// at 96 dpi; and where logical pixels become the device's, by its device pixel ratio.
#pragma once

#include "platform/TwipsRect.h"

#include <QRect>

#include <cstdint>

class QPainter;

namespace platform {

// Twips per pixel, and what dividing by them exactly and cheaply needs, worked out once. Every
// label that changes is converted when it asks for a repaint and again when it is painted: where
// a pixel spans a whole number of twips (15 at 96 dpi), each edge takes a multiplication by a
// reciprocal, inline, where a 64-bit division costs tens of cycles.
class TwipsScale {
public:
    explicit TwipsScale(double twipsPerPixel);

    double TwipsPerPixel() const { return perPixel_; }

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
    // An edge (an int, or the sum of two) in whole pixels: the floor of the edge and half a
    // pixel, biased by a multiple of the pixel so that the floor is that of an unsigned number;
    // a half pixel that went up goes to the even pixel instead.
    int wholePixels(long long twips) const {
        __extension__ using Wide = unsigned __int128;
        const auto shifted = static_cast<std::uint64_t>(twips) + offset_;
        auto pixels = static_cast<std::uint64_t>((Wide{shifted} * reciprocal_) >> 63U);
        if (evenWhole_ && shifted == pixels * whole_ && (pixels & 1U) != 0) --pixels;
        return static_cast<int>(static_cast<long long>(pixels - PixelBias));
    }
    QRect dividedToPixels(const TwipsRect& rect) const;

    // The bias in pixels: 2^32, beyond any edge's size, and even, so that a biased pixel's
    // parity is its own.
    static constexpr std::uint64_t PixelBias = std::uint64_t{1} << 32U;

    double perPixel_;
    std::uint64_t whole_ = 0;      // whole twips per pixel, or 0 when a pixel spans no whole number
    bool evenWhole_ = false;       // only an even number of twips per pixel has halves
    std::uint64_t offset_ = 0;     // the bias in twips and half a pixel
    std::uint64_t reciprocal_ = 0; // 2^63 over the whole twips per pixel, rounded up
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
