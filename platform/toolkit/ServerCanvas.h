// Drawing into a window of an X11 display from copies of the pictures that the display server
// holds. A paint then sends the server a small copy request per label (and a fill per uncovered
// piece) instead of the changed pixels: with the toolkit's shared-memory backing store every
// paint over the last one first waits for a round trip to the server, which wakes both of the
// program's threads; these requests need no answer, so a tick wakes the program once.
#pragma once

#include "GlyphCache.h"

#include <QColor>
#include <QRect>

#include <cstdint>
#include <memory>
#include <vector>

class QWindow;
struct xcb_connection_t;

namespace platform {

class ServerCanvas {
public:
    // A canvas for `window`, when it is shown on an X11 display whose pixels are laid out as
    // the pictures' are (24-bit true colour, 32 bits a pixel, least significant byte first) and
    // at a device pixel ratio of 1; otherwise null, and the window paints its backing store.
    static std::unique_ptr<ServerCanvas> forWindow(QWindow& window);

    ServerCanvas(const ServerCanvas&) = delete;
    ServerCanvas& operator=(const ServerCanvas&) = delete;
    ~ServerCanvas();

    // The native window drawn into.
    std::uint32_t window() const { return window_; }

    // Copies the part `source` of `picture` to `target` in the window. The first time, the
    // picture is sent to the server, and the handle of the server's copy is kept with it.
    void drawPicture(QPoint target, const GlyphPicture& picture, const QRect& source);
    void fill(const QRect& rect, QColor color);
    // Sends the requests made so far.
    void flush();

private:
    ServerCanvas(xcb_connection_t* connection, std::uint32_t window);
    std::uint32_t pixmapOf(const GlyphPicture& picture);
    std::uint32_t upload(const QImage& picture);
    void dropPixmaps();

    xcb_connection_t* connection_;
    std::uint32_t window_;
    std::uint32_t gc_;
    std::uint32_t foreground_ = 0;
    // A picture's handle is this canvas's generation (above 32 bits) and the pixmap; a
    // generation starts with every canvas and whenever the pixmaps are dropped, so a handle
    // from another canvas, or from before, is never taken for a live pixmap.
    std::uint32_t generation_;
    std::vector<std::uint32_t> pixmaps_; // held by the server, to free
};

} // namespace platform
