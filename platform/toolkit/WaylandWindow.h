// A window of the program's own on a Wayland display: a connection to the compositor of its
// own, an xdg_toplevel surface on it, and the seat's pointer and touch. The toolkit's Wayland
// plugin would serve the window over its connection, read by two event threads of its own that
// wake at every message the compositor sends (a buffer's release each tick among them) and wake
// the main thread in turn. This connection is read on the main thread, when it has something:
// a tick costs the timer's wake-up and the release's, no more.
//
// The window takes the toolkit's scale factor (`QT_SCALE_FACTOR`) over the output's scale, as
// the toolkit's own windows do; its size is in the window's (logical) pixels, its buffers are
// in the output's pixels. Where the compositor gives a fractional scale (1.5, say, where the
// output's own says 2), the buffers are drawn at that scale and shown through a viewport at the
// window's size: one buffer pixel to an output pixel, where a buffer at 2 would be drawn larger
// and shrunk by the compositor.
#pragma once

#include <QPointF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;
struct wl_array;
struct wl_compositor;
struct wl_cursor_theme;
struct wl_display;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct wl_touch;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct wp_viewporter;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;

namespace platform {

// libwayland's own messages (it writes them to the standard error otherwise: why a display
// named cannot be reached, a protocol error) go to `handler` instead, each whole, with its
// newline. The toolkit's Wayland plugin opens its connection through libwayland as well.
void routeWaylandMessages(void (*handler)(const std::string& text));

// Whether the toolkit runs on its Wayland platform, which it names as the environment asked for
// it ("wayland", "wayland-egl", ...).
bool toolkitOnWayland();

// What the window tells its owner. A handler may withdraw the window, never destroy it.
struct WaylandWindowEvents {
    std::function<void()> configured; // shown, or its size or scale changed: paint it all
    std::function<void(QPointF at, bool down)> press; // the left button or a touch, down or up
    std::function<void()> cancelPress; // the touch down was taken for a gesture: no up will come
    std::function<void()> closed;      // the compositor asks it to close
    std::function<void()> lost;        // the connection broke
};

class WaylandWindow {
public:
    // A window on the Wayland display the environment names, full screen on the output the
    // compositor chooses; null when no compositor answers, it lacks what the window needs, or the
    // program was handed its connection (below).
    static std::unique_ptr<WaylandWindow> open(const QString& title, const QString& appId,
                                               WaylandWindowEvents events);
    // Called before the toolkit connects. A compositor that starts the program itself may hand
    // it a connection (WAYLAND_SOCKET) rather than name its socket; the toolkit takes that one,
    // and libwayland the variable with it, so that another would reach whatever compositor
    // WAYLAND_DISPLAY names, if any. Where one is handed over, open() opens no window, and the
    // toolkit's own window shows on the compositor that handed it.
    static void noteHandedConnection();
    ~WaylandWindow();
    WaylandWindow(const WaylandWindow&) = delete;
    WaylandWindow& operator=(const WaylandWindow&) = delete;

    // Whether the compositor has configured the window and it is not withdrawn.
    bool shown() const { return configured_ && !withdrawn_; }
    QSize size() const;
    qreal devicePixelRatio() const { return scale() * toolkitScale_; }
    // Buffer pixels per surface unit: the compositor's fractional scale for the window where it
    // gives one, else the largest scale of the outputs the window is on.
    double scale() const;
    // The size of a buffer that covers the window.
    QSize bufferSize() const;
    // Tells the compositor how the buffers map onto the surface, where that changed since it
    // last told it: at their scale, or through the viewport to the window's size. It takes
    // effect with the next commit. (Below a scale of 1 the window's size can change with the
    // buffers' size unchanged.)
    void mapBuffers();

    wl_display* display() const { return display_; }
    wl_surface* surface() const { return surface_; }
    // The display's shared-memory factory; null when it offers none.
    wl_shm* shm() const { return shm_; }

    // Dispatches what was read off the connection while waiting for something else, and sends
    // what is written. Called before the event loop waits.
    void dispatchPending();
    // Takes the window off the screen for good: it paints no more.
    void withdraw();

private:
    struct Output {
        WaylandWindow* window = nullptr;
        wl_output* output = nullptr;
        std::uint32_t name = 0; // the registry's
        int scale = 1;
        QSize modeSize;      // in the output's pixels
        bool turned = false; // shown a quarter turn round, so its width is the mode's height
        bool entered = false;
    };

    WaylandWindow(wl_display* display, WaylandWindowEvents events);
    bool bindGlobals();
    void createRole(const QString& title, const QString& appId);
    void readEvents();
    void checkConnection();
    // The compositor says the surface is now on `output`, or no longer.
    void setOnOutput(wl_output* output, bool on);
    // What the outputs say of themselves, or which of them the window is on, changed: the window
    // takes their scale, and their size where its configure left the size to it.
    void outputsChanged();
    int outputsScale() const;
    // scale() in 120ths: the fractional scale's own unit, exact.
    std::int64_t scaleIn120ths() const;
    // The window's scale or configure may have changed (`changed` says one did), or what it
    // covers: its size is worked out again, and a change shown.
    void refit(bool changed);
    // The size the configure asked for, a 0 in it filled with the output's.
    QSize coveringSize() const;
    // The size of the output the window is on, in surface units: the first one's before the
    // compositor says.
    QSize outputSize() const;
    QPointF fromSurface(double x, double y) const;
    void showCursor(std::uint32_t serial);

    // The listeners of the protocol's objects.
    static void announced(void* data, wl_registry* registry, std::uint32_t name,
                          const char* interface, std::uint32_t version);
    static void withdrawnGlobal(void* data, wl_registry* registry, std::uint32_t name);
    static void pinged(void* data, xdg_wm_base* base, std::uint32_t serial);
    static void surfaceConfigured(void* data, xdg_surface* role, std::uint32_t serial);
    static void toplevelConfigured(void* data, xdg_toplevel* toplevel, std::int32_t width,
                                   std::int32_t height, wl_array* states);
    static void toplevelClosed(void* data, xdg_toplevel* toplevel);
    static void entered(void* data, wl_surface* surface, wl_output* output);
    static void left(void* data, wl_surface* surface, wl_output* output);
    static void seatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities);
    static void pointerEntered(void* data, wl_pointer* pointer, std::uint32_t serial,
                               wl_surface* surface, std::int32_t x, std::int32_t y);
    static void pointerLeft(void* data, wl_pointer* pointer, std::uint32_t serial,
                            wl_surface* surface);
    static void pointerMoved(void* data, wl_pointer* pointer, std::uint32_t time, std::int32_t x,
                             std::int32_t y);
    static void pointerButton(void* data, wl_pointer* pointer, std::uint32_t serial,
                              std::uint32_t time, std::uint32_t button, std::uint32_t state);
    static void touchDown(void* data, wl_touch* touch, std::uint32_t serial, std::uint32_t time,
                          wl_surface* surface, std::int32_t id, std::int32_t x, std::int32_t y);
    static void touchUp(void* data, wl_touch* touch, std::uint32_t serial, std::uint32_t time,
                        std::int32_t id);
    static void touchMoved(void* data, wl_touch* touch, std::uint32_t time, std::int32_t id,
                           std::int32_t x, std::int32_t y);
    static void touchCancelled(void* data, wl_touch* touch);
    static void outputGeometry(void* data, wl_output* output, std::int32_t x, std::int32_t y,
                               std::int32_t width, std::int32_t height, std::int32_t subpixel,
                               const char* make, const char* model, std::int32_t transform);
    static void outputMode(void* data, wl_output* output, std::uint32_t flags, std::int32_t width,
                           std::int32_t height, std::int32_t refresh);
    static void outputScale(void* data, wl_output* output, std::int32_t factor);
    static void outputDone(void* data, wl_output* output);
    static void preferredScale(void* data, wp_fractional_scale_v1* scaling, std::uint32_t scale);

    wl_display* display_;
    WaylandWindowEvents events_;
    double toolkitScale_ = 1;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    xdg_wm_base* shell_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_touch* touch_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
    wl_shm* shm_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractionalScaling_ = nullptr;
    // The arrow shown over the window, from the user's cursor theme at the window's scale.
    wl_cursor_theme* cursorTheme_ = nullptr;
    int cursorScale_ = 0;
    wl_surface* cursor_ = nullptr;
    wl_surface* surface_ = nullptr;
    xdg_surface* role_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    wp_viewport* viewport_ = nullptr;                   // both, where the compositor offers
    wp_fractional_scale_v1* fractionalScale_ = nullptr; // the two
    std::unique_ptr<QSocketNotifier> readable_;
    // In surface units: of the configure under way, of the last one acknowledged, and the
    // window's.
    QSize configuringSize_;
    QSize askedSize_;
    QSize surfaceSize_;
    int scale_ = 1;              // the outputs'
    std::uint32_t scale120_ = 0; // the compositor's fractional scale in 120ths, once given
    // How the compositor was last told the buffers map onto the surface.
    int mappedScale_ = 1;
    QSize mappedDestination_;   // none, until the fractional scale comes
    QPointF pointerAt_;         // in surface units
    std::int32_t touchId_ = -1; // the touch that is down, if any
    QPointF touchAt_;
    // The serial of the pointer's entering, while it is on the window.
    std::optional<std::uint32_t> pointerEnter_;
    bool configured_ = false;
    bool withdrawn_ = false;
    bool lost_ = false;
};

} // namespace platform
