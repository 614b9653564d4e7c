#include "WindowSurface.h"

#include "Twips.h"
#include "X11Window.h"

#include "platform/EventLoop.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QExposeEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform {
namespace {

// What to flush after painting `region` at a device pixel ratio other than 1. The toolkit takes
// the region to device pixels by rounding each rectangle's top left and size, which can end a
// pixel short of the edges the paint rounded (toDevicePixels): two device pixels more right and
// below cover them.
QRegion coveringDevicePixels(const QRegion& region, qreal pixelRatio) {
    const int margin = static_cast<int>(std::ceil(2 / pixelRatio));
    RectSet covering;
    for (const QRect& rect : region)
        covering.add(rect.adjusted(0, 0, margin, margin));
    covering.merge();
    return covering.region();
}

} // namespace

WindowSurface::WindowSurface(QColor backColor, std::function<void()> click)
    : background_(backColor), click_(std::move(click)), store_(this) {
    // What the handlers of a pass of the event loop asked to repaint is painted when the loop
    // has run them, before it waits again (or, pumped by a caller, when it is next called): the
    // paint follows the handlers in the same wake-up, with no event of its own to post and wake
    // the loop for (a write, a poll and a read more a tick).
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, &WindowSurface::paintIfRequested);
    connect(loop, &QAbstractEventDispatcher::awake, this, &WindowSurface::paintIfRequested);
}

WindowSurface::~WindowSurface() {
    for (ControlSurface* control : controls_)
        control->window = nullptr;
}

void WindowSurface::adopt(ControlSurface& control) {
    control.window = this;
    control.pendingRepaints.clear();
    controls_.push_back(&control);
    if (isExposed()) scheduleFullPaint();
}

void WindowSurface::release(ControlSurface& control) {
    std::erase(controls_, &control);
    control.window = nullptr;
    if (isExposed()) scheduleFullPaint();
}

void WindowSurface::schedulePaint() {
    paintRequested_ = true;
}

void WindowSurface::scheduleFullPaint() {
    fullPaintPending_ = true;
    schedulePaint();
}

void WindowSurface::paintIfRequested() {
    if (!paintRequested_) return;
    paintRequested_ = false;
    Dispatch([this] {
        if (fullPaintPending_ || store_.size() != size())
            paintAll();
        else
            paintPending();
    });
}

// Paints the rectangles `rects` of the backing store with one painter and shows them.
template <class Paint> void WindowSurface::present(const RectSet& rects, Paint paint) {
    const QRegion region = rects.region();
    store_.beginPaint(region);
    {
        QPainter painter(store_.paintDevice());
        paintInDevicePixels(painter);
        paint(painter);
    }
    store_.endPaint();
    store_.flush(devicePixelRatio() == 1.0 ? region
                                           : coveringDevicePixels(region, devicePixelRatio()));
    ++paints;
    lastPainted = rects;
}

void WindowSurface::clearPending() {
    for (ControlSurface* control : controls_)
        control->pendingRepaints.clear();
}

void WindowSurface::paintPending() {
    if (!isExposed()) {
        clearPending();
        return;
    }
    // The pending rectangles of all controls, cut to the window.
    const QRect windowRect(QPoint(0, 0), size());
    painting_.clear();
    for (ControlSurface* control : controls_) {
        control->mergePending();
        for (const QRect& rect : control->pendingRepaints)
            painting_.add(overlap(rect, windowRect));
    }
    clearPending();
    if (painting_.empty()) return;
    const TwipsScale twips = screenScale();
    // In z-order, each control paints its part of every pending rectangle, so one that lies over
    // another's repaint is drawn over it again.
    const auto inZOrder = [this](auto&& paintPart) {
        for (ControlSurface* control : controls_) {
            for (const QRect& rect : painting_) {
                const QRect part = overlap(rect, control->geometry);
                if (!part.isEmpty()) paintPart(*control, part);
            }
        }
    };
    // On an X11 display the changes go straight to the window, drawn by the server from the
    // pictures it holds; the backing store then lags behind, and only whole-window paints,
    // which repaint all of it, use it.
    if (ServerCanvas* canvas = serverCanvas()) {
        inZOrder([&](ControlSurface& control, const QRect& part) {
            control.paint(*canvas, part, twips);
        });
        canvas->flush();
        ++paints;
        lastPainted = painting_;
        return;
    }
    const qreal ratio = devicePixelRatio();
    present(painting_, [&](QPainter& painter) {
        inZOrder([&](ControlSurface& control, const QRect& part) {
            control.paint(painter, part, twips, ratio);
        });
    });
}

ServerCanvas* WindowSurface::serverCanvas() {
    const WId native = handle() != nullptr ? winId() : 0;
    const qreal ratio = devicePixelRatio();
    if (native != canvasWindow_ || ratio != canvasRatio_) {
        canvasWindow_ = native;
        canvasRatio_ = ratio;
        canvas_ = native != 0 ? ServerCanvas::forWindow(*this) : nullptr;
    }
    return canvas_.get();
}

void WindowSurface::paintControls(QPainter& painter, const QRect& bounds) {
    const TwipsScale twips = screenScale();
    const qreal ratio = devicePixelRatio();
    painter.fillRect(ratio == 1.0 ? bounds : toDevicePixels(bounds, ratio), background_);
    for (ControlSurface* control : controls_) {
        const QRect part = overlap(control->geometry, bounds);
        if (!part.isEmpty()) control->paint(painter, part, twips, ratio);
    }
}

void WindowSurface::paintAll() {
    fullPaintPending_ = false;
    clearPending();
    if (!isExposed()) return;
    if (store_.size() != size()) store_.resize(size());
    const QRect all(QPoint(0, 0), size());
    present(RectSet(all), [&](QPainter& painter) { paintControls(painter, all); });
}

QImage WindowSurface::grab() {
    const qreal ratio = devicePixelRatio();
    const QImage* shown = shownImage();
    QImage image(size() * ratio, shown != nullptr ? shown->format() : QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    paintInDevicePixels(painter);
    paintControls(painter, QRect(QPoint(0, 0), size()));
    return image;
}

const QImage* WindowSurface::shownImage() {
    return dynamic_cast<const QImage*>(store_.paintDevice());
}

// Full screen, so that the window manager puts it over panels and docks too, and maximized as
// well, the state the window has by design. Where no window manager acts on either, its own
// geometry covers the screen, and follows the screen when it changes.
void WindowSurface::showCoveringScreen() {
    if (const QScreen* shown = screen()) setGeometry(shown->geometry());
    // Before the window is mapped: an exposure or a resize by the window manager would show
    // what was on the screen where the window has not painted.
    X11SetBackground(*this, background_);
    showMaximized();
    setWindowStates(Qt::WindowMaximized | Qt::WindowFullScreen);
    connect(this, &QWindow::screenChanged, this, &WindowSurface::followScreen);
    followScreen(screen());
}

void WindowSurface::followScreen(QScreen* shown) {
    disconnect(screenGeometry_);
    if (shown == nullptr) return;
    screenGeometry_ = connect(shown, &QScreen::geometryChanged, this, &WindowSurface::coverScreen);
    coverScreen();
}

void WindowSurface::coverScreen() {
    const QScreen* shown = screen();
    if (shown == nullptr) return;
    setGeometry(shown->geometry());
    X11CoverScreen(*this, *shown);
}

void WindowSurface::exposeEvent(QExposeEvent* /*event*/) {
    if (isExposed()) Dispatch([this] { paintAll(); });
}

void WindowSurface::resizeEvent(QResizeEvent* event) {
    store_.resize(event->size());
    scheduleFullPaint();
}

bool WindowSurface::onControl(QPoint point) const {
    return std::any_of(controls_.begin(), controls_.end(),
                       [point](const ControlSurface* c) { return c->geometry.contains(point); });
}

void WindowSurface::mousePressEvent(QMouseEvent* event) {
    // A press on a control is the control's: it never starts a click on the window.
    pressed_ = event->button() == Qt::LeftButton && !onControl(event->position().toPoint());
    event->accept();
}

// A click is a press and a release of the left button, both on the window's own surface.
void WindowSurface::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       QRect(QPoint(0, 0), size()).contains(at) && !onControl(at);
    pressed_ = false;
    event->accept();
    if (click) click_();
}

void WindowSurface::keyPressEvent(QKeyEvent* event) {
    event->accept();
}
void WindowSurface::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
}

// Closed by the window manager or the system: the only window is gone, so is the program.
void WindowSurface::closeEvent(QCloseEvent* event) {
    event->accept();
    End(0);
}

// Destroyed by another client: the program lives as long as its window, as if it were closed.
bool WindowSurface::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (X11WindowDestroyed(*this, eventType, message)) End(0);
    return QWindow::nativeEvent(eventType, message, result);
}

} // namespace platform
