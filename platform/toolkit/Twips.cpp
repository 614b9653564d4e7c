#include "Twips.h"

#include "platform/Library.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <optional>

namespace platform {
namespace {

// The largest whole twips per pixel the reciprocal divides by exactly. An edge, an int or the sum
// of two, is below 2^32 in size; biased by `whole` times 2^32 it stays below (whole + 1) 2^32, and
// a quotient by the reciprocal 2^63 / whole, rounded up, is exact while that times whole is
// below 2^63.
constexpr std::uint64_t MaxWholeTwipsPerPixel = 46340;
constexpr int BiasShift = 32;

double primaryScreenTwipsPerPixel() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    return 1440.0 / (dpi > 0 ? dpi : 96.0);
}

// The primary screen's scale while the toolkit reports no change, and what it watches for one.
struct ScreenScaleCache {
    std::optional<TwipsScale> scale;
    const QObject* watchedApplication = nullptr;
    QMetaObject::Connection watchedScreen;
};

ScreenScaleCache& screenScaleCache() {
    static ScreenScaleCache cache;
    return cache;
}

void forgetScreenScale() {
    screenScaleCache().scale.reset();
}

// Forgets the scale when the primary screen changes, and when the application goes (another may
// come, on another screen).
void watchApplication(QGuiApplication& application) {
    ScreenScaleCache& cache = screenScaleCache();
    if (cache.watchedApplication == &application) return;
    cache.watchedApplication = &application;
    QObject::connect(&application, &QGuiApplication::primaryScreenChanged, &application,
                     forgetScreenScale);
    QObject::connect(&application, &QObject::destroyed, [] {
        forgetScreenScale();
        screenScaleCache().watchedApplication = nullptr;
    });
}

} // namespace

TwipsScale::TwipsScale(double twipsPerPixel) : perPixel_(twipsPerPixel) {
    if (!(twipsPerPixel >= 1 && twipsPerPixel <= static_cast<double>(MaxWholeTwipsPerPixel)))
        return;
    const auto whole = static_cast<std::uint64_t>(twipsPerPixel);
    if (static_cast<double>(whole) != twipsPerPixel) return;
    whole_ = whole;
    reciprocal_ = (std::uint64_t{1} << 63U) / whole + 1;
}

int TwipsScale::wholeQuotient(long long twips) const {
    __extension__ using Wide = unsigned __int128;
    // Biased by a multiple of the divisor, so that the quotient is the floor for any sign.
    const auto biased = static_cast<std::uint64_t>(twips) + (whole_ << BiasShift);
    auto quotient = static_cast<std::uint64_t>((Wide{biased} * reciprocal_) >> 63U);
    const std::uint64_t twiceRemainder = 2 * (biased - quotient * whole_);
    if (twiceRemainder > whole_ || (twiceRemainder == whole_ && (quotient & 1U) != 0)) ++quotient;
    // The bias is even, so the parity above was the quotient's own.
    return static_cast<int>(static_cast<long long>(quotient) - (1LL << BiasShift));
}

QRect TwipsScale::toPixels(const TwipsRect& rect) const {
    if (whole_ != 0) {
        const int left = wholeQuotient(rect.Left);
        const int top = wholeQuotient(rect.Top);
        return {left, top, wholeQuotient(static_cast<long long>(rect.Left) + rect.Width) - left,
                wholeQuotient(static_cast<long long>(rect.Top) + rect.Height) - top};
    }
    const int left = platform::toPixels(rect.Left, perPixel_);
    const int top = platform::toPixels(rect.Top, perPixel_);
    return {left, top, platform::toPixels(rect.Left + rect.Width, perPixel_) - left,
            platform::toPixels(rect.Top + rect.Height, perPixel_) - top};
}

const TwipsScale& screenScale() {
    ScreenScaleCache& cache = screenScaleCache();
    // Without an application there is no screen yet, and nothing to report one: read again.
    if (cache.scale && cache.watchedApplication != nullptr) return *cache.scale;
    cache.scale.emplace(primaryScreenTwipsPerPixel());
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        watchApplication(*application);
    QObject::disconnect(cache.watchedScreen);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        cache.watchedScreen =
            QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, forgetScreenScale);
    return *cache.scale;
}

double twipsPerPixel() {
    return screenScale().TwipsPerPixel();
}

int toPixels(double twips, double twipsPerPixel) {
    return static_cast<int>(RoundHalfEven(twips / twipsPerPixel));
}

bool inPixelRange(double twips, double twipsPerPixel) {
    constexpr double MaxPixels = 1 << 24;
    return std::isfinite(twips) && std::abs(twips / twipsPerPixel) <= MaxPixels;
}

QRect toPixels(const TwipsRect& rect, double twipsPerPixel) {
    return TwipsScale(twipsPerPixel).toPixels(rect);
}

void paintInDevicePixels(QPainter& painter) {
    // The toolkit scales by the ratio (only above 1); undo what it applies.
    const qreal applied = painter.deviceTransform().m11();
    if (applied != 1.0) painter.setWorldTransform(QTransform::fromScale(1 / applied, 1 / applied));
}

} // namespace platform
