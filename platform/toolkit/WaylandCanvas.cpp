#include "WaylandCanvas.h"

#include "GlyphCache.h"
#include "WaylandWindow.h"

#include <wayland-client.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// Buffers made before a paint waits for one back: two alternate under a compositor that keeps
// the attached buffer until the next one comes, and lets the other go soon after it came.
// Paints in quick succession (configures one after another at the start) wait rather than
// make a third.
constexpr std::size_t MaxBuffers = 2;
// How long a paint waits for a buffer back. A compositor that gives none back by then (one
// unmapping the window, or stalled) has the paint dropped and the next paint whole, rather than
// the program stopped waiting.
constexpr int MaxWaitMs = 200;

// The rectangle bounding two, either of which may be empty.
QRect joined(const QRect& a, const QRect& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return bounding(a, b);
}

} // namespace

std::unique_ptr<WaylandCanvas>
WaylandCanvas::forWindow(WaylandWindow& window,
                         std::function<void(const std::string& why)> cannotShow) {
    if (window.shm() == nullptr) return nullptr;
    return std::unique_ptr<WaylandCanvas>(new WaylandCanvas(window, std::move(cannotShow)));
}

WaylandCanvas::WaylandCanvas(WaylandWindow& window,
                             std::function<void(const std::string& why)> cannotShow)
    : window_(window), cannotShow_(std::move(cannotShow)), display_(window.display()),
      surface_(window.surface()), queue_(wl_display_create_queue(display_)),
      shm_(static_cast<wl_shm*>(wl_proxy_create_wrapper(window.shm()))),
      damageInBufferPixels_(wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >=
                            WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
    // The window's shared-memory factory, as seen from the canvas's own queue: the pools and
    // buffers made from it have their events wait there for the canvas.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(shm_), queue_);
}

WaylandCanvas::~WaylandCanvas() {
    buffers_.clear();
    wl_proxy_wrapper_destroy(shm_);
    wl_event_queue_destroy(queue_);
}

WaylandCanvas::Buffer::~Buffer() {
    // The compositor keeps its own mapping of a buffer it still shows.
    if (buffer != nullptr) wl_buffer_destroy(buffer);
    if (pixels != nullptr) munmap(pixels, bytes);
}

WaylandCanvas::Known* WaylandCanvas::Buffer::knownAt(const QRect& rect) {
    const auto found = std::find_if(known.begin(), known.end(),
                                    [&rect](const Known& place) { return place.rect == rect; });
    return found != known.end() ? &*found : nullptr;
}

void WaylandCanvas::Buffer::forget(const QRect& rect) {
    std::erase_if(known,
                  [&rect](const Known& place) { return !overlap(place.rect, rect).isEmpty(); });
}

void WaylandCanvas::released(void* buffer, wl_buffer* /*proxy*/) {
    static_cast<Buffer*>(buffer)->held = false;
}

std::unique_ptr<WaylandCanvas::Buffer> WaylandCanvas::makeBuffer() {
    static constexpr wl_buffer_listener Listener = {&WaylandCanvas::released};
    const std::size_t stride = static_cast<std::size_t>(size_.width()) * 4;
    auto made = std::make_unique<Buffer>();
    made->bytes = stride * static_cast<std::size_t>(size_.height());
    // The protocol gives a pool's size, and so the stride in it, in 32 bits.
    if (made->bytes > static_cast<std::size_t>(INT32_MAX)) {
        errno = EOVERFLOW;
        return nullptr;
    }
    const int fd = memfd_create("glyfon-window", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    void* pixels = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(made->bytes)) == 0)
        pixels = mmap(nullptr, made->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        const int failure = errno;
        close(fd);
        errno = failure;
        return nullptr;
    }
    made->pixels = static_cast<std::uint32_t*>(pixels);
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(made->bytes));
    // Every pixel is opaque (0xffRRGGBB), so the pixels are as much ARGB as RGB32; mutter
    // uploads ARGB as it is but converts the other format, several times over the paint's cost.
    made->buffer =
        wl_shm_pool_create_buffer(pool, 0, size_.width(), size_.height(),
                                  static_cast<std::int32_t>(stride), WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(made->buffer, &Listener, made.get());
    // All of it lags behind the buffer shown.
    made->behind = QRegion(QRect(QPoint(0, 0), size_));
    return made;
}

WaylandCanvas::Buffer* WaylandCanvas::freeBuffer() {
    const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(MaxWaitMs);
    const auto cannotMake = [this](int failure) {
        return "cannot make a buffer of " + std::to_string(size_.width()) + "x" +
               std::to_string(size_.height()) + " pixels for the window: " + std::strerror(failure);
    };
    int makeFailure = 0; // errno of a buffer that could not be made, while the paint waits
    for (;;) {
        // The buffer shown last lags behind in nothing: when the compositor has let it go
        // already, the paint goes there and copies nothing.
        Buffer* chosen = shown_ != nullptr && !shown_->held ? shown_ : nullptr;
        for (const auto& buffer : buffers_)
            if (chosen == nullptr && !buffer->held) chosen = buffer.get();
        if (chosen != nullptr) {
            // The other free ones go: a compositor that lets each buffer go soon needs one, one
            // that keeps the attached buffer until the next comes needs two.
            std::erase_if(buffers_, [chosen](const auto& buffer) {
                return !buffer->held && buffer.get() != chosen;
            });
            return chosen;
        }
        if (buffers_.size() < MaxBuffers) {
            if (std::unique_ptr<Buffer> made = makeBuffer()) {
                buffers_.push_back(std::move(made));
                return buffers_.back().get();
            }
            // Without a buffer, the window never shows; with one, the paint waits for it back.
            if (buffers_.empty()) {
                cannotShow_(cannotMake(errno));
                lost_ = true;
                return nullptr;
            }
            makeFailure = errno;
        }
        if (!waitForEvents(waitUntil)) {
            // A compositor that keeps the buffer shown until another comes never gives the one
            // there is back: the window could show nothing new again.
            if (makeFailure != 0) cannotShow_(cannotMake(makeFailure));
            lost_ = true;
            return nullptr;
        }
    }
}

bool WaylandCanvas::waitForEvents(std::chrono::steady_clock::time_point until) {
    // What is read for the window's own queue waits there until the event loop comes round.
    // Events already on the canvas's queue are dispatched at once.
    if (wl_display_prepare_read_queue(display_, queue_) != 0)
        return wl_display_dispatch_queue_pending(display_, queue_) >= 0;
    wl_display_flush(display_);
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd readable{wl_display_get_fd(display_), POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
        wl_display_cancel_read(display_);
        return false;
    }
    if (wl_display_read_events(display_) < 0) return false;
    return wl_display_dispatch_queue_pending(display_, queue_) >= 0;
}

bool WaylandCanvas::lostPaint() {
    return std::exchange(lost_, false);
}

void WaylandCanvas::begin(const RectSet& /*rects*/) {
    drawing_ = nullptr;
    drawn_.clear();
    damage_.clear();
    // A broken connection paints nothing: the window finds it out and tells the program.
    if (wl_display_get_error(display_) != 0) return;
    // The releases that came since the last paint.
    if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return;
    if (!window_.shown()) return;
    const double scale = window_.scale();
    const QSize size = window_.bufferSize();
    if (size.isEmpty()) return;
    if (size != size_ || scale != scale_) {
        buffers_.clear();
        shown_ = nullptr;
        size_ = size;
        scale_ = scale;
    }
    window_.mapBuffers();
    drawing_ = freeBuffer();
}

template <class Write>
void WaylandCanvas::drawPlace(const QRect& rect, const QRect& ink, std::uint32_t background,
                              Write write) {
    Known* place = drawing_->knownAt(rect);
    const QRect writing =
        place != nullptr && place->background == background ? joined(place->ink, ink) : rect;
    if (!writing.isEmpty()) write(writing);
    // Against the buffer on the screen, which the compositor may show until this one comes. A
    // place that changed is damaged whole: the places of a column then unite into one
    // rectangle, where their glyphs' pixels would be a rectangle each.
    bool changed = true;
    if (shown_ == drawing_) {
        changed = !writing.isEmpty();
    } else if (shown_ != nullptr) {
        const Known* onScreen = shown_->knownAt(rect);
        if (onScreen != nullptr && onScreen->background == background)
            changed = !joined(onScreen->ink, ink).isEmpty();
    }
    if (place != nullptr) {
        *place = {rect, ink, background};
    } else {
        drawing_->forget(rect);
        drawing_->known.push_back({rect, ink, background});
    }
    drawn_.add(rect);
    if (changed) damage_.add(rect);
}

void WaylandCanvas::drawPicture(QPoint target, const GlyphPicture& picture, const QRect& source) {
    if (drawing_ == nullptr) return;
    const QRect part = overlap(QRect(target, source.size()), QRect(QPoint(0, 0), size_));
    if (part.isEmpty()) return;
    const QPoint origin = target - source.topLeft(); // of the whole picture, in the buffer
    const auto stride = static_cast<std::size_t>(size_.width());
    drawPlace(part, overlap(picture.ink().translated(origin), part), picture.background(),
              [&](const QRect& writing) {
                  picture.writePart(drawing_->pixels +
                                        static_cast<std::size_t>(writing.y()) * stride +
                                        static_cast<std::size_t>(writing.x()),
                                    stride, writing.translated(-origin));
              });
}

void WaylandCanvas::fill(const QRect& rect, QColor color) {
    if (drawing_ == nullptr) return;
    const QRect part = overlap(rect, QRect(QPoint(0, 0), size_));
    if (part.isEmpty()) return;
    const std::uint32_t pixel = color.rgb(); // 0xffRRGGBB
    const auto stride = static_cast<std::size_t>(size_.width());
    drawPlace(part, QRect(), pixel, [&](const QRect& writing) {
        std::uint32_t* into = drawing_->pixels + static_cast<std::size_t>(writing.y()) * stride +
                              static_cast<std::size_t>(writing.x());
        for (int row = 0; row < writing.height(); ++row, into += stride)
            std::fill_n(into, writing.width(), pixel);
    });
}

void WaylandCanvas::end() {
    Buffer* const drawing = std::exchange(drawing_, nullptr);
    if (drawing == nullptr || drawn_.empty()) return;
    // What changed since this buffer was last shown, and was not drawn now, comes from the
    // buffer shown last, which holds all of it. With none shown yet, it is made opaque black
    // (a new buffer's pixels are transparent). Under a compositor that gives each buffer back
    // before the next paint, the one buffer lags behind in nothing.
    QRegion lagging = std::exchange(drawing->behind, QRegion());
    if (!lagging.isEmpty()) {
        drawn_.merge();
        lagging -= drawn_.region();
    }
    const auto stride = static_cast<std::size_t>(size_.width());
    for (const QRect& rect : lagging) {
        const std::size_t start =
            static_cast<std::size_t>(rect.y()) * stride + static_cast<std::size_t>(rect.x());
        const auto width = static_cast<std::size_t>(rect.width());
        for (int row = 0; row < rect.height(); ++row) {
            std::uint32_t* const at =
                drawing->pixels + start + static_cast<std::size_t>(row) * stride;
            if (shown_ != nullptr && shown_ != drawing)
                std::memcpy(at, shown_->pixels + (at - drawing->pixels),
                            width * sizeof(std::uint32_t));
            else
                std::fill_n(at, width, 0xff000000U);
        }
        drawing->forget(rect);
    }
    // Nothing changed on the screen: the buffer shown stays.
    if (damage_.empty()) return;
    damage_.merge();
    for (const auto& buffer : buffers_)
        if (buffer.get() != drawing) buffer->behind += damage_.region();

    wl_surface_attach(surface_, drawing->buffer, 0, 0);
    for (const QRect& rect : damage_) {
        if (damageInBufferPixels_) {
            wl_surface_damage_buffer(surface_, rect.x(), rect.y(), rect.width(), rect.height());
        } else {
            // In surface units, rounded out (at a fractional scale, a compositor without damage
            // in buffer pixels is older than the scale's protocol).
            const int left = static_cast<int>(std::floor(rect.x() / scale_));
            const int top = static_cast<int>(std::floor(rect.y() / scale_));
            const int right = static_cast<int>(std::ceil((rect.x() + rect.width()) / scale_));
            const int bottom = static_cast<int>(std::ceil((rect.y() + rect.height()) / scale_));
            wl_surface_damage(surface_, left, top, right - left, bottom - top);
        }
    }
    wl_surface_commit(surface_);
    drawing->held = true;
    shown_ = drawing;
    wl_display_flush(display_);
}

} // namespace platform
