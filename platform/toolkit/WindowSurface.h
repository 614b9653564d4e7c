// The native window of a form: a toolkit window whose controls are windowless areas of it, or on
// a Wayland display a window of the program's own connection (WaylandWindow). Label repaint
// requests are gathered per control and painted once per pass of the event loop, on the
// window's canvas: copies drawn by the X server where it can make them, buffers of the window's
// own on a Wayland display, else the toolkit's backing store. It keeps presses on a control from
// counting as clicks, swallows keys, and tells the runtime when it is closed or destroyed.
#pragma once

#include "Canvas.h"
#include "ControlSurface.h"
#include "RectSet.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class BackingStoreCanvas;
class WaylandWindow;

// What the window tells the runtime that owns it, and how it has the runtime run its paints: as
// a handler, which does not run once the program has ended and whose failure the runtime reports.
struct WindowEvents {
    std::function<void()> click;  // a left press and release on the window's own surface
    std::function<void()> closed; // closed by the system, or destroyed by another client
    std::function<void(const std::function<void()>& paint)> dispatch;
    std::function<void()> displayLost;                      // the connection to the display broke
    std::function<void(const std::string& why)> cannotShow; // the display cannot show the window
};

class WindowSurface final : public QWindow, public SurfaceHost {
public:
    WindowSurface(QColor backColor, WindowEvents events);
    ~WindowSurface() override;
    WindowSurface(const WindowSurface&) = delete;
    WindowSurface& operator=(const WindowSurface&) = delete;

    // Takes a control's area in, on top of those before it.
    void adopt(ControlSurface& control);

    // Shows the window over the whole screen, panels and docks included, in the state of a
    // maximized window.
    void showCoveringScreen();
    // Takes the window off the screen, whichever display it is on.
    void withdraw();

    bool shown() const override;
    // The window's size in its (logical) pixels, device pixels per logical pixel, and its size
    // in device pixels.
    QSize windowSize() const;
    qreal pixelRatio() const;
    QSize deviceSize() const;
    void schedulePaint() override;
    void scheduleFullPaint() override;
    void release(ControlSurface& control) override;

    // A fresh paint of the whole window into an image of its device pixels.
    QImage grab();
    // What the backing store holds, when the window paints one and it is an image (as on the
    // offscreen toolkit); null otherwise.
    const QImage* shownImage();

    // Tells `observer` the rectangles (window pixels) of each paint, once it is shown.
    void observePaints(std::function<void(const RectSet& painted)> observer);

protected:
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool showOnWayland();
    void dispatchThenPaint();
    void press(QPointF at);
    void releasePress(QPointF at);
    void followScale();
    void followScreen(QScreen* shown);
    void coverScreen();
    bool onControl(QPoint point) const;
    void paintIfRequested();
    void paintPending();
    void paintAll();
    void paint(Canvas& canvas, const RectSet& rects, bool whole);
    Canvas& canvas();
    void clearPending();

    QColor background_;
    WindowEvents events_;
    std::vector<ControlSurface*> controls_; // back to front: creation order
    // Where paints go: made for the native window and pixel ratio it was made at, and made again
    // when either changes.
    std::unique_ptr<Canvas> canvas_;
    // The window of the program's own on a Wayland display, once shown there; its canvas is
    // made with it.
    std::unique_ptr<WaylandWindow> wayland_;
    BackingStoreCanvas* backingStore_ = nullptr; // canvas_, when it is the backing store
    WId canvasWindow_ = 0;
    qreal canvasRatio_ = 0;
    RectSet painting_; // the rectangles of the paint under way
    std::function<void(const RectSet&)> paintObserver_;
    bool paintRequested_ = false;
    bool fullPaintPending_ = false;
    bool pressed_ = false;
    QMetaObject::Connection screenGeometry_; // of the screen followed by showCoveringScreen
    QMetaObject::Connection primaryDpi_;     // of the primary screen, whose dpi twips follow
};

} // namespace platform
