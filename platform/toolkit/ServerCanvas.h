// Drawing into a window of an X11 display from copies of the pictures that the display server
// holds. A paint then sends the server a small copy request per label (and a fill per uncovered
// piece) instead of the changed pixels: with the toolkit's shared-memory backing store every
// paint over the last one first waits for a round trip to the server, which wakes both of the
// program's threads; these requests need no answer, so a tick wakes the program once.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <memory>
#include <unordered_map>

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

    // Copies the part `source` of `picture` (an RGB32 image; sent to the server the first time
    // it is drawn) to `target` in the window.
    void drawPicture(QPoint target, const QImage& picture, const QRect& source);
    void fill(const QRect& rect, QColor color);
    // Sends the requests made so far.
    void flush();

    // Pictures held by the server.
    std::size_t Held() const { return pixmaps_.size(); }

private:
    ServerCanvas(xcb_connection_t* connection, std::uint32_t window);
    std::uint32_t pixmapOf(const QImage& picture);
    void dropPixmaps();

    xcb_connection_t* connection_;
    std::uint32_t window_;
    std::uint32_t gc_;
    std::uint32_t foreground_ = 0;
    std::unordered_map<qint64, std::uint32_t> pixmaps_; // by the picture's cache key
};

} // namespace platform
