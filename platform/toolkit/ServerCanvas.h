// Drawing into a window of an X11 display from copies of the pictures that the display server
// holds. A paint then sends the server a small copy request per label (and a fill per uncovered
// piece) instead of the changed pixels: with the toolkit's shared-memory backing store every
// paint over the last one first waits for a round trip to the server, which wakes both of the
// program's threads; these requests need no answer, so a tick wakes the program once.
//
// The requests of a paint are written here in the protocol's own form and sent in one write,
// on the write side of the connection taken from libxcb: queued one by one through libxcb, each
// of a tick's some 200 requests costs a lock, a sequence number and a copy into its queue
// (300-odd instructions, more than the rest of the paint per label).
#pragma once

#include "Canvas.h"
#include "GlyphCache.h"

#include <QColor>
#include <QRect>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QWindow;
struct xcb_connection_t;

namespace platform {

class ServerCanvas final : public Canvas {
public:
    // A canvas for `window`, when it is shown on an X11 display whose pixels are laid out as
    // the pictures' are (24-bit true colour, 32 bits a pixel, least significant byte first);
    // otherwise null, and the window paints its backing store.
    static std::unique_ptr<ServerCanvas> forWindow(QWindow& window);

    ~ServerCanvas() override;

    void begin(const RectSet& /*rects*/) override {}
    // Copies the part `source` of `picture` to `target` in the window. The first time, the
    // picture is sent to the server, and the handle of the server's copy is kept with it.
    void drawPicture(QPoint target, const GlyphPicture& picture, const QRect& source) override;
    void fill(const QRect& rect, QColor color) override;
    void end() override { flush(); }
    // Sends the requests made so far.
    void flush();

private:
    ServerCanvas(xcb_connection_t* connection, std::uint32_t window);
    std::uint32_t pixmapOf(const GlyphPicture& picture);
    std::uint32_t upload(const GlyphPicture& picture);
    void dropPixmaps();

    // Adds a request of the fixed part `request` (its length is filled in) followed by room for
    // `bytes` of data, padded to whole units of four bytes, and returns where the data goes: the
    // caller writes it before the next request.
    template <class Request> std::uint32_t* put(Request request, std::size_t bytes = 0);
    // Called by libxcb, on whichever thread wants to send, when it takes the write side back.
    static void returnSocket(void* canvas);

    xcb_connection_t* connection_;
    std::uint32_t window_;
    std::uint32_t gc_;
    std::uint32_t foreground_ = 0;
    // A picture's handle is this canvas's generation (above 32 bits) and the pixmap; a
    // generation starts with every canvas and whenever the pixmaps are dropped, so a handle
    // from another canvas, or from before, is never taken for a live pixmap.
    std::uint32_t generation_;
    std::vector<std::uint32_t> pixmaps_; // held by the server, to free

    // Requests not yet sent, in units of four bytes: the first pendingUnits_ of requests_.
    std::vector<std::uint32_t> requests_ = std::vector<std::uint32_t>(4096);
    std::size_t pendingUnits_ = 0;
    std::uint64_t pendingRequests_ = 0;
    // Whether the write side of the connection is this canvas's: taken by flush(), given back
    // to libxcb when the toolkit next sends a request of its own.
    std::atomic<bool> ownsSocket_ = false;
    std::uint64_t lastSent_ = 0;  // the sequence number of the last request written
    std::uint64_t lastReply_ = 0; // and of the last one written that has a reply
};

} // namespace platform
