#include "Twips.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <optional>

namespace platform {
namespace {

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

// At namespace scope, where a function's own static would be guarded on every request.
ScreenScaleCache cachedScreenScale;

void forgetScreenScale() {
    cachedScreenScale.scale.reset();
}

// Forgets the scale when the primary screen changes, and when the application goes (another may
// come, on another screen).
void watchApplication(QGuiApplication& application) {
    if (cachedScreenScale.watchedApplication == &application) return;
    cachedScreenScale.watchedApplication = &application;
    QObject::connect(&application, &QGuiApplication::primaryScreenChanged, &application,
                     forgetScreenScale);
    QObject::connect(&application, &QObject::destroyed, [] {
        forgetScreenScale();
        cachedScreenScale.watchedApplication = nullptr;
    });
}

} // namespace

TwipsScale::TwipsScale(double twipsPerPixel) : perPixel_(twipsPerPixel) {
    // Up to 2^24 twips a pixel, so that an edge's twips and twice what is left of them stay far
    // inside 64 bits.
    if (!(twipsPerPixel >= 1 && twipsPerPixel <= double(1 << 24))) return;
    const auto whole = static_cast<long long>(twipsPerPixel);
    if (static_cast<double>(whole) == twipsPerPixel) whole_ = whole;
}

QRect TwipsScale::dividedToPixels(const TwipsRect& rect) const {
    const int left = platform::toPixels(rect.Left, perPixel_);
    const int top = platform::toPixels(rect.Top, perPixel_);
    // The sums in double: in int they could overflow.
    return {left, top,
            platform::toPixels(static_cast<double>(rect.Left) + rect.Width, perPixel_) - left,
            platform::toPixels(static_cast<double>(rect.Top) + rect.Height, perPixel_) - top};
}

const TwipsScale& screenScale() {
    ScreenScaleCache& cache = cachedScreenScale;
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
    return screenScale().twipsPerPixel();
}

int toPixels(double twips, double twipsPerPixel) {
    // The default rounding mode takes halves to the even neighbour.
    return static_cast<int>(std::nearbyint(twips / twipsPerPixel));
}

bool inPixelRange(double twips, double twipsPerPixel) {
    constexpr double MaxPixels = 1 << 24;
    return std::isfinite(twips) && std::abs(twips / twipsPerPixel) <= MaxPixels;
}

void paintInDevicePixels(QPainter& painter) {
    // The toolkit scales by the ratio (only above 1); undo what it applies.
    const qreal applied = painter.deviceTransform().m11();
    if (applied != 1.0) painter.setWorldTransform(QTransform::fromScale(1 / applied, 1 / applied));
}

} // namespace platform
