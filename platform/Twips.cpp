/*
 * Converts design units to whole pixels at the primary screen's resolution.
 */
#include "Twips.h"

#include "Library.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {

double twipsPerPixel() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    // An inch has 1440 twips, so 96 dpi gives 15 per pixel.
    return 1440.0 / (dpi > 0 ? dpi : 96.0);
}

int toPixels(double twips, double twipsPerPixel) {
    return static_cast<int>(RoundHalfEven(twips / twipsPerPixel));
}

// Rounds edges, not sizes, so adjoining rectangles meet without gaps: at 15 twips per pixel, Left
// 20 and Width 20 give edges 1 and 3, a width of 2.
QRect toPixels(const TwipsRect& rect, double twipsPerPixel) {
    const int left = toPixels(rect.Left, twipsPerPixel);
    const int top = toPixels(rect.Top, twipsPerPixel);
    return {left, top, toPixels(rect.Left + rect.Width, twipsPerPixel) - left,
            toPixels(rect.Top + rect.Height, twipsPerPixel) - top};
}

} // namespace platform
