#include "Twips.h"

#include "platform/Library.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace platform {
namespace {

// Whole twips over a whole number of twips per pixel, rounded half to even in integers: the
// same result as rounding the floating-point quotient (whose error is far below the 1/(2k)
// that separates a quotient from a half), without its cost on the paint path.
int roundedQuotient(long long twips, long long perPixel) {
    long long quotient = twips / perPixel;
    long long remainder = twips % perPixel;
    if (remainder < 0) { // to the floor
        remainder += perPixel;
        --quotient;
    }
    if (2 * remainder > perPixel || (2 * remainder == perPixel && (quotient & 1) != 0)) ++quotient;
    return static_cast<int>(quotient);
}

// The whole number of twips a pixel spans, or 0 when it is not whole (an unusual dpi).
long long wholeTwipsPerPixel(double twipsPerPixel) {
    const auto whole = static_cast<long long>(twipsPerPixel);
    return whole > 0 && static_cast<double>(whole) == twipsPerPixel ? whole : 0;
}

} // namespace

double twipsPerPixel() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    return 1440.0 / (dpi > 0 ? dpi : 96.0);
}

int toPixels(double twips, double twipsPerPixel) {
    return static_cast<int>(RoundHalfEven(twips / twipsPerPixel));
}

bool inPixelRange(double twips, double twipsPerPixel) {
    constexpr double MaxPixels = 1 << 24;
    return std::isfinite(twips) && std::abs(twips / twipsPerPixel) <= MaxPixels;
}

QRect toPixels(const TwipsRect& rect, double twipsPerPixel) {
    if (const long long whole = wholeTwipsPerPixel(twipsPerPixel)) {
        const int left = roundedQuotient(rect.Left, whole);
        const int top = roundedQuotient(rect.Top, whole);
        return {left, top,
                roundedQuotient(static_cast<long long>(rect.Left) + rect.Width, whole) - left,
                roundedQuotient(static_cast<long long>(rect.Top) + rect.Height, whole) - top};
    }
    const int left = toPixels(rect.Left, twipsPerPixel);
    const int top = toPixels(rect.Top, twipsPerPixel);
    return {left, top, toPixels(rect.Left + rect.Width, twipsPerPixel) - left,
            toPixels(rect.Top + rect.Height, twipsPerPixel) - top};
}

void paintInDevicePixels(QPainter& painter) {
    // The toolkit scales by the ratio (only above 1); undo what it applies.
    const qreal applied = painter.deviceTransform().m11();
    if (applied != 1.0) painter.setWorldTransform(QTransform::fromScale(1 / applied, 1 / applied));
}

} // namespace platform
