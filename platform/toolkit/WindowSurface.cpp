#include "WindowSurface.h"

#include "PainterCanvas.h"
#include "ServerCanvas.h"
#include "Twips.h"
#include "WaylandCanvas.h"
#include "WaylandWindow.h"
#include "X11Window.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace platform {

WindowSurface::WindowSurface(QColor backColor, WindowEvents events)
    : background_(backColor), events_(std::move(events)) {
    // What the handlers of a pass of the event loop asked to repaint is painted when the loop
    // has run them, before it waits again (or, pumped by a caller, when it is next called): the
    // paint follows the handlers in the same wake-up, with no event of its own to post and wake
    // the loop for.
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, &WindowSurface::dispatchThenPaint);
    connect(loop, &QAbstractEventDispatcher::awake, this, &WindowSurface::dispatchThenPaint);
    // Twips follow the primary screen's logical dpi. Queued, so that the scale the controls take
    // is the one the screen reports once every handler of the change has run (the twips' own
    // cache among them, which may have been connected after this).
    const auto followPrimary = [this] {
        disconnect(primaryDpi_);
        if (const QScreen* primary = QGuiApplication::primaryScreen())
            primaryDpi_ = connect(primary, &QScreen::logicalDotsPerInchChanged, this,
                                  &WindowSurface::followScale, Qt::QueuedConnection);
    };
    followPrimary();
    connect(
        qGuiApp, &QGuiApplication::primaryScreenChanged, this,
        [this, followPrimary] {
            followPrimary();
            followScale();
        },
        Qt::QueuedConnection);
}

void WindowSurface::followScale() {
    for (ControlSurface* control : controls_)
        control->rescale();
    scheduleFullPaint();
}

WindowSurface::~WindowSurface() {
    for (ControlSurface* control : controls_)
        control->attach(nullptr);
    canvas_.reset(); // its buffers are the Wayland window's connection's
}

bool WindowSurface::shown() const {
    return wayland_ ? wayland_->shown() : isExposed();
}

QSize WindowSurface::windowSize() const {
    return wayland_ ? wayland_->size() : size();
}

qreal WindowSurface::pixelRatio() const {
    return wayland_ ? wayland_->devicePixelRatio() : devicePixelRatio();
}

// On Wayland its buffers' size, which the compositor's scale sets: at a fractional one the
// window's size times the ratio may round another way than its edge does.
QSize WindowSurface::deviceSize() const {
    return wayland_ ? wayland_->bufferSize() : windowSize() * pixelRatio();
}

// What the Wayland window read off its connection while waiting for something else (a buffer,
// a round trip) is dispatched whenever the loop wakes or is about to wait, and what its events
// asked for is painted.
void WindowSurface::dispatchThenPaint() {
    if (wayland_) wayland_->dispatchPending();
    paintIfRequested();
}

void WindowSurface::adopt(ControlSurface& control) {
    control.attach(this);
    controls_.push_back(&control);
    if (shown()) scheduleFullPaint();
}

void WindowSurface::release(ControlSurface& control) {
    std::erase(controls_, &control);
    control.attach(nullptr);
    if (shown()) scheduleFullPaint();
}

void WindowSurface::schedulePaint() {
    paintRequested_ = true;
}

void WindowSurface::scheduleFullPaint() {
    fullPaintPending_ = true;
    schedulePaint();
}

void WindowSurface::observePaints(std::function<void(const RectSet&)> observer) {
    paintObserver_ = std::move(observer);
}

void WindowSurface::paintIfRequested() {
    if (!paintRequested_) return;
    paintRequested_ = false;
    events_.dispatch([this] {
        if (fullPaintPending_)
            paintAll();
        else
            paintPending();
    });
}

void WindowSurface::clearPending() {
    for (ControlSurface* control : controls_)
        (void)control->takePending();
}

void WindowSurface::paintPending() {
    if (!shown()) {
        clearPending();
        return;
    }
    // The pending rectangles of all controls, cut to the window.
    const QRect windowRect(QPoint(0, 0), windowSize());
    painting_.clear();
    for (ControlSurface* control : controls_)
        for (const QRect& rect : control->takePending())
            painting_.add(overlap(rect, windowRect));
    if (painting_.empty()) return;
    Canvas& target = canvas();
    if (target.lostPaint())
        paintAll();
    else
        paint(target, painting_, false);
}

void WindowSurface::paintAll() {
    fullPaintPending_ = false;
    clearPending();
    if (!shown()) return;
    paint(canvas(), RectSet(QRect(QPoint(0, 0), windowSize())), true);
}

// In z-order, each control paints its part of every rectangle, so one that lies over another's
// repaint is drawn over it again. A whole paint first fills the window's own background.
void WindowSurface::paint(Canvas& canvas, const RectSet& rects, bool whole) {
    const TwipsScale twips = screenScale();
    const qreal ratio = pixelRatio();
    canvas.begin(rects);
    if (whole) canvas.fill(QRect(QPoint(0, 0), deviceSize()), background_);
    for (ControlSurface* control : controls_) {
        for (const QRect& rect : rects) {
            const QRect part = overlap(rect, control->geometry());
            if (!part.isEmpty()) control->paint(canvas, part, twips, ratio);
        }
    }
    canvas.end();
    if (paintObserver_ && &canvas == canvas_.get()) paintObserver_(rects);
}

Canvas& WindowSurface::canvas() {
    // The Wayland window's canvas is made with it, and follows its size and scale itself.
    if (wayland_) return *canvas_;
    const WId native = handle() != nullptr ? winId() : 0;
    const qreal ratio = devicePixelRatio();
    if (!canvas_ || native != canvasWindow_ || ratio != canvasRatio_) {
        canvasWindow_ = native;
        canvasRatio_ = ratio;
        backingStore_ = nullptr;
        canvas_.reset();
        // On an X11 display the paints go straight to the window, drawn by the server from the
        // pictures it holds. Then no backing store is made: the toolkit never paints or flushes
        // the window.
        if (native != 0) canvas_ = ServerCanvas::forWindow(*this);
        if (!canvas_) {
            auto store = std::make_unique<BackingStoreCanvas>(*this);
            backingStore_ = store.get();
            canvas_ = std::move(store);
        }
    }
    return *canvas_;
}

QImage WindowSurface::grab() {
    const QImage* shownNow = shownImage();
    const qreal ratio = pixelRatio();
    QImage image(deviceSize(), shownNow != nullptr ? shownNow->format() : QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    ImageCanvas onImage(image);
    paint(onImage, RectSet(QRect(QPoint(0, 0), windowSize())), true);
    return image;
}

const QImage* WindowSurface::shownImage() {
    return backingStore_ != nullptr ? backingStore_->image() : nullptr;
}

// Full screen, so that the window manager puts it over panels and docks too, and maximized as
// well, the state the window has by design; both from its first mapping, so that no window
// manager shows it another way first (a tiling one would tile it, then make it full screen).
// Where no window manager acts on either, its own geometry covers the screen, and follows the
// screen when it changes.
void WindowSurface::showCoveringScreen() {
    if (showOnWayland()) return;
    // On the primary screen before the native window is made, which would take the screen its
    // geometry lies on.
    if (const QScreen* shown = screen()) setGeometry(shown->geometry());
    // Before the window is mapped: an exposure or a resize by the window manager would show
    // what was on the screen where the window has not painted.
    x11SetBackground(*this, background_);
    setWindowStates(Qt::WindowMaximized | Qt::WindowFullScreen);
    connect(this, &QWindow::screenChanged, this, &WindowSurface::followScreen);
    followScreen(screen());
    setVisible(true);
}

// A borderless window on a Wayland display is one of the program's own connection, full screen
// on the output the compositor chooses: false where the toolkit is on another platform, or the
// compositor cannot serve it.
bool WindowSurface::showOnWayland() {
    if (!toolkitOnWayland() || !flags().testFlag(Qt::FramelessWindowHint)) return false;
    canvas_.reset();
    wayland_ =
        WaylandWindow::open(title(), QGuiApplication::desktopFileName(),
                            WaylandWindowEvents{.configured = [this] { scheduleFullPaint(); },
                                                .press =
                                                    [this](QPointF at, bool down) {
                                                        if (down)
                                                            press(at);
                                                        else
                                                            releasePress(at);
                                                    },
                                                .cancelPress = [this] { pressed_ = false; },
                                                .closed = [this] { events_.closed(); },
                                                .lost = [this] { events_.displayLost(); }});
    if (wayland_) canvas_ = WaylandCanvas::forWindow(*wayland_, events_.cannotShow);
    if (!canvas_) wayland_.reset();
    return wayland_ != nullptr;
}

void WindowSurface::withdraw() {
    if (wayland_)
        wayland_->withdraw();
    else
        hide();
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
    // Once the window is shown, a window manager that puts full-screen windows over the screen
    // sizes it itself, and a request of ours would race with it: sway answers one that comes
    // while it makes the window full screen with the size the window had before, and keeps it.
    if (isVisible() && x11FullScreenManaged()) return;
    setGeometry(shown->geometry());
    x11CoverScreen(*this, *shown);
}

void WindowSurface::exposeEvent(QExposeEvent* /*event*/) {
    if (!isExposed()) return;
    scheduleFullPaint();
    paintIfRequested();
}

void WindowSurface::resizeEvent(QResizeEvent* /*event*/) {
    scheduleFullPaint();
}

bool WindowSurface::onControl(QPoint point) const {
    return std::any_of(controls_.begin(), controls_.end(),
                       [point](const ControlSurface* c) { return c->geometry().contains(point); });
}

// A press on a control is the control's: it never starts a click on the window.
void WindowSurface::press(QPointF at) {
    pressed_ = !onControl(at.toPoint());
}

// A click is a press and a release of the left button, both on the window's own surface.
void WindowSurface::releasePress(QPointF at) {
    const QPoint point = at.toPoint();
    const bool click =
        pressed_ && QRect(QPoint(0, 0), windowSize()).contains(point) && !onControl(point);
    pressed_ = false;
    if (click) events_.click();
}

void WindowSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        press(event->position());
    else
        pressed_ = false;
    event->accept();
}

void WindowSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        releasePress(event->position());
    else
        pressed_ = false;
    event->accept();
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
    events_.closed();
}

// Destroyed by another client: the program lives as long as its window, as if it were closed.
bool WindowSurface::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (x11WindowDestroyed(*this, eventType, message)) events_.closed();
    return QWindow::nativeEvent(eventType, message, result);
}

} // namespace platform
