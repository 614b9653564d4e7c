// The one place where twips become pixels: 1440 twips to the logical inch, so 15 twips a pixel
// at 96 dpi. Qt's device pixel ratio scales logical pixels to the screen's.
#pragma once

#include "platform/TwipsRect.h"

#include <QRect>

namespace platform {

double twipsPerPixel();

// Edges are rounded separately, so rectangles that meet in twips meet in pixels.
QRect toPixels(const TwipsRect& rect, double twipsPerPixel);
int toPixels(double twips, double twipsPerPixel);

// Whether `twips` is a place or length whose pixels the toolkit can hold: a finite number within
// 2^24 pixels of the origin (the toolkit's largest window size), so that its pixels and their
// sums stay far inside an int.
bool inPixelRange(double twips, double twipsPerPixel);

} // namespace platform
