// The native window of a form: a toolkit window that owns its backing store and paints it
// itself, its controls being windowless areas of it. Label repaint requests are gathered per
// control and painted once per pass of the event loop, all with one painter, so no region work
// happens in the toolkit besides one region per paint. It keeps presses on a control from
// counting as clicks, swallows keys, and ends the program when closed or destroyed.
#pragma once

#include "ControlSurface.h"
#include "RectSet.h"
#include "ServerCanvas.h"

#include <QBackingStore>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace platform {

class WindowSurface final : public QWindow, public SurfaceHost {
public:
    // `click` is called for a left press and release on the window's own surface.
    WindowSurface(QColor backColor, std::function<void()> click);
    ~WindowSurface() override;
    WindowSurface(const WindowSurface&) = delete;
    WindowSurface& operator=(const WindowSurface&) = delete;

    // Takes a control's area in, on top of those before it.
    void adopt(ControlSurface& control);

    // Shows the window over the whole screen, panels and docks included, in the state of a
    // maximized window.
    void showCoveringScreen();

    bool shown() const override { return isExposed(); }
    void schedulePaint() override;
    void scheduleFullPaint() override;
    void release(ControlSurface& control) override;

    // A fresh paint of the whole window into an image, as the backing store would hold it.
    QImage grab();
    // The backing store's image, for tests and benchmarks; null if it is not an image.
    const QImage* shownImage();

    // Paints done, and the rectangles of the last one (window pixels): for tests and
    // benchmarks. Kept as rectangles: a paint on the display server needs no region.
    long paints = 0;
    RectSet lastPainted;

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
    void followScreen(QScreen* shown);
    void coverScreen();
    bool onControl(QPoint point) const;
    void paintIfRequested();
    void paintPending();
    void paintAll();
    void paintControls(QPainter& painter, const QRect& bounds);
    ServerCanvas* serverCanvas();
    template <class Paint> void present(const RectSet& rects, Paint paint);
    void clearPending();

    QColor background_;
    std::function<void()> click_;
    QBackingStore store_;
    std::vector<ControlSurface*> controls_; // back to front: creation order
    RectSet painting_;                      // the rectangles of the paint under way
    // Where partial paints go on an X11 display (null elsewhere): made for the native window
    // and pixel ratio it was made at, and made again when either changes.
    std::unique_ptr<ServerCanvas> canvas_;
    WId canvasWindow_ = 0;
    qreal canvasRatio_ = 0;
    bool paintRequested_ = false;
    bool fullPaintPending_ = false;
    bool pressed_ = false;
    QMetaObject::Connection screenGeometry_; // of the screen followed by showCoveringScreen
};

} // namespace platform
