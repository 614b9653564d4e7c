// Drawing into a window of an X11 display from copies of the pictures that the display server
// holds. A paint then sends the server a small copy request per label (and a fill per uncovered
// piece) instead of the changed pixels: with the toolkit's shared-memory backing store every
// paint over the last one first waits for a round trip to the server, which wakes both of the
// program's threads; these requests need no answer, so a tick wakes the program once.
//
// The server may lack the memory for a copy. The requests that make and fill one are checked:
// their answers come with whatever the program reads from the server next, an error at once,
// and are looked at, with no wait, when the window next paints. A copy that failed has the
// window painted again, with every picture's pixels sent straight into it, until a number of
// paints later the canvas tries copies again; the number doubles with each failure.
#pragma once

#include "Canvas.h"
#include "GlyphCache.h"

#include <QColor>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QWindow;
struct xcb_connection_t;

namespace platform {

class ServerCanvas final : public Canvas {
public:
    // A program that shows ever new pictures starts over (the server's copies dropped and made
    // again when drawn) rather than fill the server's memory.
    static constexpr std::size_t MaxPixmaps = 16384;
    // Paints drawn without copies after the first failure, and at most after many.
    static constexpr int FirstBackOff = 16;
    static constexpr int LastBackOff = 1024;

    // A canvas for `window`, when it is shown on an X11 display whose pixels are laid out as
    // the pictures' are (24-bit true colour, 32 bits a pixel, in the host's byte order);
    // otherwise null, and the window paints its backing store.
    static std::unique_ptr<ServerCanvas> forWindow(QWindow& window);

    ~ServerCanvas() override;

    // True once the server has answered that a copy drawn from earlier could not be made.
    bool lostPaint() override;
    void begin(const RectSet& rects) override;
    // Copies the part `source` of `picture` to `target` in the window. The first time, the
    // picture is sent to the server, and the handle of the server's copy is kept with it.
    void drawPicture(QPoint target, const GlyphPicture& picture, const QRect& source) override;
    void fill(const QRect& rect, QColor color) override;
    // Sends the paint's requests.
    void end() override;

private:
    ServerCanvas(xcb_connection_t* connection, std::uint32_t window);
    // The server's copy of `picture`, sent first when it has none in this generation.
    std::uint32_t pixmapOf(const GlyphPicture& picture);
    std::uint32_t upload(const GlyphPicture& picture);
    // Sends the pixels of the part `source` of `picture` straight into the window.
    void putPixels(QPoint target, const GlyphPicture& picture, const QRect& source);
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
    std::vector<std::uint32_t> rows_;    // the pixels of a request being made

    // The checked requests of uploads whose answers are not known yet, oldest first, and a
    // request with a reply sent after them when many wait (0 for none).
    struct Upload {
        unsigned int sequence;
        std::uint32_t pixmap;
        bool creates; // the request makes the pixmap: when it fails there is none to free
    };
    std::vector<Upload> unanswered_;
    unsigned int answersIn_ = 0;

    int paintsWithoutCopies_ = 0; // left before copies are tried again
    int backOff_ = FirstBackOff;
};

} // namespace platform
