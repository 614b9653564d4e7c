// Drawing the program's own window on a Wayland display (WaylandWindow) into shared-memory
// buffers attached to its surface. The toolkit's backing store would do it with a buffer that it
// first brings whole up to date whenever the compositor still holds the other (every tick under a
// compositor that keeps the attached buffer until the next one comes), clear what is about to be
// drawn, and ask for a frame event on every paint, which wakes the program's threads for nothing.
//
// Here a paint draws into a buffer the compositor has released, then brings up to date only
// what other paints changed since that buffer was last shown (copied from the buffer shown
// last), and commits it with the damage of what changed. A buffer is made only when none is
// free. The compositor's release events go to a queue of the canvas's own, read off the
// connection with the rest and looked at only at the next paint: no handler runs in a paint's
// wait for a buffer. No frame events are asked for.
//
// Each buffer knows, of the places it was drawn at last, where they show only a background
// colour (a label's cell outside its glyph): a label drawn again at the same place over the
// same background writes only the box of the two glyphs, and a fill again writes nothing. The
// window draws each pixel once a paint, so what was drawn at a place last is what it shows.
#pragma once

#include "Canvas.h"

#include <QColor>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct wl_buffer;
struct wl_display;
struct wl_event_queue;
struct wl_shm;
struct wl_surface;

namespace platform {

class WaylandWindow;

class WaylandCanvas final : public Canvas {
public:
    // A canvas for `window`; null when its display offers no shared memory. `cannotShow` is told
    // why when the window cannot be shown at all: no buffer of its size can be made.
    static std::unique_ptr<WaylandCanvas>
    forWindow(WaylandWindow& window, std::function<void(const std::string& why)> cannotShow);

    ~WaylandCanvas() override;

    bool lostPaint() override;
    void begin(const RectSet& rects) override;
    void drawPicture(QPoint target, const GlyphPicture& picture, const QRect& source) override;
    void fill(const QRect& rect, QColor color) override;
    void end() override;

private:
    // A rectangle of a buffer whose pixels are all `background` outside `ink`.
    struct Known {
        QRect rect;
        QRect ink;
        std::uint32_t background = 0;
    };
    struct Buffer {
        ~Buffer();
        wl_buffer* buffer = nullptr;
        std::uint32_t* pixels = nullptr;
        std::size_t bytes = 0;
        bool held = false; // by the compositor, since it was attached and until it is released
        // What paints into other buffers changed since this one was last shown, in its pixels.
        QRegion behind;
        // Places drawn last, none overlapping another.
        std::vector<Known> known;
        // The place known at exactly `rect`, or null.
        Known* knownAt(const QRect& rect);
        // What is known of places that meet `rect` is lost: it is drawn over.
        void forget(const QRect& rect);
    };

    WaylandCanvas(WaylandWindow& window, std::function<void(const std::string& why)> cannotShow);
    // Called on the canvas's queue when the compositor is done with `buffer` (a Buffer).
    static void released(void* buffer, wl_buffer* proxy);
    // A buffer of the window's size that the compositor does not hold: a free one, else a new
    // one, else (too many held) the first released within a wait; null, and the paint lost,
    // when none comes. With none made at all, the window cannot show and the program is told.
    Buffer* freeBuffer();
    // Dispatches the canvas's events that come by `until`; false when none came.
    bool waitForEvents(std::chrono::steady_clock::time_point until);
    // A new buffer of the window's size; null, with errno saying why, when none can be made.
    std::unique_ptr<Buffer> makeBuffer();
    // Draws `rect` (inside the buffer) as a place whose pixels will be `background` outside
    // `ink`: `write` is called with the part to write, which is all of it unless the place held
    // the same background before. What changed on the screen is damaged.
    template <class Write>
    void drawPlace(const QRect& rect, const QRect& ink, std::uint32_t background, Write write);

    WaylandWindow& window_;
    std::function<void(const std::string& why)> cannotShow_;
    wl_display* display_;
    wl_surface* surface_;
    wl_event_queue* queue_ = nullptr;
    wl_shm* shm_ = nullptr;             // the window's factory, wrapped onto queue_
    bool damageInBufferPixels_ = false; // the surface takes damage in buffer pixels
    double scale_ = 1;                  // buffer pixels per surface unit
    QSize size_;                        // of the buffers, in their pixels
    std::vector<std::unique_ptr<Buffer>> buffers_;
    Buffer* shown_ = nullptr;   // the buffer attached last
    Buffer* drawing_ = nullptr; // the buffer of the paint under way, when it has one
    RectSet drawn_;             // the rectangles the paint under way drew, in buffer pixels
    RectSet damage_;            // and what of them changed from the buffer shown
    bool lost_ = false;         // a paint was dropped, for want of a buffer
};

} // namespace platform
