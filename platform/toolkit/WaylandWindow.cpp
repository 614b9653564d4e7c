#include "WaylandWindow.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QtGlobal>

#include <fractional-scale-v1-client-protocol.h>
#include <viewporter-client-protocol.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xdg-shell-client-protocol.h>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// The toolkit's scale factor from the environment, as the toolkit reads it: a positive number,
// else none.
double toolkitScaleFactor() {
    // An unset or unreadable variable leaves `ok` false. "1.5" gives 1.5, while "0", "-2", "inf"
    // and "abc" all give 1.0, so the divisions by this factor elsewhere always have a finite,
    // positive divisor.
    bool ok = false;
    const double factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok && std::isfinite(factor) && factor > 0 ? factor : 1.0;
}

// Fills the listener slots whose events don't matter here. libwayland aborts when an event arrives
// for a null slot, so each needs a function, and the template arguments give it the exact
// signature of its slot.
template <typename... Arguments> void ignored(void* /*data*/, Arguments... /*arguments*/) {}

// A device the seat no longer has, or an output unplugged, is released, so that the compositor
// forgets it as well; before version 3 neither has such a request, and it is only forgotten here.
void letGo(wl_pointer* pointer) {
    if (wl_pointer_get_version(pointer) >= WL_POINTER_RELEASE_SINCE_VERSION)
        wl_pointer_release(pointer);
    else
        wl_pointer_destroy(pointer);
}

void letGo(wl_touch* touch) {
    if (wl_touch_get_version(touch) >= WL_TOUCH_RELEASE_SINCE_VERSION)
        wl_touch_release(touch);
    else
        wl_touch_destroy(touch);
}

void letGo(wl_output* output) {
    if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(output);
    else
        wl_output_destroy(output);
}

void (*waylandMessageHandler)(const std::string& text) = nullptr;

void formatWaylandMessage(const char* format, va_list arguments) {
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0) return;
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(length));
    waylandMessageHandler(text);
}

// Whether the environment handed the program a connection to its compositor.
bool connectionHanded = false;

} // namespace

void routeWaylandMessages(void (*handler)(const std::string& text)) {
    waylandMessageHandler = handler;
    wl_log_set_handler_client(&formatWaylandMessage);
}

bool toolkitOnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void WaylandWindow::noteHandedConnection() {
    connectionHanded = qEnvironmentVariableIsSet("WAYLAND_SOCKET");
}

std::unique_ptr<WaylandWindow> WaylandWindow::open(const QString& title, const QString& appId,
                                                   WaylandWindowEvents events) {
    if (connectionHanded) return nullptr;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return nullptr;
    std::unique_ptr<WaylandWindow> window(new WaylandWindow(display, std::move(events)));
    if (!window->bindGlobals()) return nullptr;
    window->createRole(title, appId);
    return window;
}

WaylandWindow::WaylandWindow(wl_display* display, WaylandWindowEvents events)
    : display_(display), events_(std::move(events)), toolkitScale_(toolkitScaleFactor()) {}

WaylandWindow::~WaylandWindow() {
    readable_.reset();
    if (cursor_ != nullptr) wl_surface_destroy(cursor_);
    if (cursorTheme_ != nullptr) wl_cursor_theme_destroy(cursorTheme_);
    if (shm_ != nullptr) wl_shm_destroy(shm_);
    if (fractionalScale_ != nullptr) wp_fractional_scale_v1_destroy(fractionalScale_);
    if (viewport_ != nullptr) wp_viewport_destroy(viewport_);
    if (fractionalScaling_ != nullptr) wp_fractional_scale_manager_v1_destroy(fractionalScaling_);
    if (viewporter_ != nullptr) wp_viewporter_destroy(viewporter_);
    if (toplevel_ != nullptr) xdg_toplevel_destroy(toplevel_);
    if (role_ != nullptr) xdg_surface_destroy(role_);
    if (surface_ != nullptr) wl_surface_destroy(surface_);
    if (pointer_ != nullptr) wl_pointer_destroy(pointer_);
    if (touch_ != nullptr) wl_touch_destroy(touch_);
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    for (const auto& output : outputs_)
        wl_output_destroy(output->output);
    if (shell_ != nullptr) xdg_wm_base_destroy(shell_);
    if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

bool WaylandWindow::bindGlobals() {
    // libwayland keeps the pointer to a listener and makes no copy, so the listeners here are
    // static.
    static constexpr wl_registry_listener Listener = {&WaylandWindow::announced,
                                                      &WaylandWindow::withdrawnGlobal};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &Listener, this);
    // The globals, then what the outputs say of themselves once bound.
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) return false;
    // Only these two are required. Without a seat the window gets no input, without shared memory
    // it sets no cursor, and without outputs its scale is 1.
    return compositor_ != nullptr && shell_ != nullptr;
}

void WaylandWindow::announced(void* data, wl_registry* registry, std::uint32_t name,
                              const char* interface, std::uint32_t version) {
    auto& window = *static_cast<WaylandWindow*>(data);
    const auto bind = [&](const wl_interface& kind, std::uint32_t highest) {
        return wl_registry_bind(registry, name, &kind, std::min(version, highest));
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 &&
        window.compositor_ == nullptr) {
        // Version 4 takes damage in buffer pixels.
        window.compositor_ = static_cast<wl_compositor*>(bind(wl_compositor_interface, 4));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0 &&
               window.shell_ == nullptr) {
        static constexpr xdg_wm_base_listener Listener = {&WaylandWindow::pinged};
        window.shell_ = static_cast<xdg_wm_base*>(bind(xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(window.shell_, &Listener, &window);
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && window.shm_ == nullptr) {
        window.shm_ = static_cast<wl_shm*>(bind(wl_shm_interface, 1));
    } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0 &&
               window.viewporter_ == nullptr) {
        window.viewporter_ = static_cast<wp_viewporter*>(bind(wp_viewporter_interface, 1));
    } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0 &&
               window.fractionalScaling_ == nullptr) {
        window.fractionalScaling_ = static_cast<wp_fractional_scale_manager_v1*>(
            bind(wp_fractional_scale_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && window.seat_ == nullptr) {
        static constexpr wl_seat_listener Listener = {&WaylandWindow::seatCapabilities,
                                                      &ignored<wl_seat*, const char*>};
        window.seat_ = static_cast<wl_seat*>(bind(wl_seat_interface, 3));
        wl_seat_add_listener(window.seat_, &Listener, &window);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
        static constexpr wl_output_listener Listener = {
            &WaylandWindow::outputGeometry,    &WaylandWindow::outputMode,
            &WaylandWindow::outputDone,        &WaylandWindow::outputScale,
            &ignored<wl_output*, const char*>, &ignored<wl_output*, const char*>};
        auto output = std::make_unique<Output>();
        output->window = &window;
        output->name = name;
        // Version 3 can be released when the output is unplugged.
        output->output = static_cast<wl_output*>(bind(wl_output_interface, 3));
        wl_output_add_listener(output->output, &Listener, output.get());
        window.outputs_.push_back(std::move(output));
    }
}

void WaylandWindow::withdrawnGlobal(void* data, wl_registry* /*registry*/, std::uint32_t name) {
    auto& window = *static_cast<WaylandWindow*>(data);
    const auto removed = std::erase_if(window.outputs_, [name](const auto& output) {
        if (output->name != name) return false;
        letGo(output->output);
        return true;
    });
    if (removed > 0) window.outputsChanged();
}

void WaylandWindow::outputGeometry(void* data, wl_output* /*output*/, std::int32_t /*x*/,
                                   std::int32_t /*y*/, std::int32_t /*width*/,
                                   std::int32_t /*height*/, std::int32_t /*subpixel*/,
                                   const char* /*make*/, const char* /*model*/,
                                   std::int32_t transform) {
    // A quarter turn either way, flipped or not, shows the mode's width as the output's height.
    static_cast<Output*>(data)->turned = transform % 2 != 0;
}

void WaylandWindow::outputMode(void* data, wl_output* /*output*/, std::uint32_t flags,
                               std::int32_t width, std::int32_t height, std::int32_t /*refresh*/) {
    // An output may announce several modes; only the one in use gives its size.
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0)
        static_cast<Output*>(data)->modeSize = QSize(width, height);
}

// A new scale is taken at once, not at the output's done: sway has the pointer enter the window
// again between the two, and the arrow it is given then must be made at the new scale.
void WaylandWindow::outputScale(void* data, wl_output* /*output*/, std::int32_t factor) {
    auto& output = *static_cast<Output*>(data);
    output.scale = std::max(1, factor);
    output.window->outputsChanged();
}

// A new mode or transform is taken with the output's done, which ends what the output says (a
// scale or an enter before it takes what has come of it).
void WaylandWindow::outputDone(void* data, wl_output* /*output*/) {
    static_cast<Output*>(data)->window->outputsChanged();
}

int WaylandWindow::outputsScale() const {
    // Before the compositor says which outputs the window is on, the largest of all: a window
    // drawn finer than its output is scaled down, not blurred.
    int entered = 0;
    int any = 1;
    for (const auto& output : outputs_) {
        any = std::max(any, output->scale);
        if (output->entered) entered = std::max(entered, output->scale);
    }
    return entered > 0 ? entered : any;
}

void WaylandWindow::outputsChanged() {
    const int scale = outputsScale();
    const bool rescaled = scale != scale_;
    scale_ = scale;
    refit(rescaled);
    // A compositor need not have the pointer enter again when the scale changes under it (mutter
    // does not): the arrow it shows is made anew for the new scale.
    if (rescaled && pointerEnter_) showCursor(*pointerEnter_);
}

void WaylandWindow::refit(bool changed) {
    const QSize size = configured_ ? coveringSize() : surfaceSize_;
    if (!changed && size == surfaceSize_) return;
    surfaceSize_ = size;
    if (shown()) events_.configured();
}

std::int64_t WaylandWindow::scaleIn120ths() const {
    return scale120_ > 0 ? scale120_ : std::int64_t{120} * scale_;
}

double WaylandWindow::scale() const {
    return static_cast<double>(scaleIn120ths()) / 120;
}

// As the fractional scale's protocol has it: the surface's size times the scale, rounded half
// away from zero. In 120ths, whole numbers: 1670 x 1.15 is 1920.5 exactly, and 1921. A size
// beyond an int's range (a configure near it, at a scale above 1) stays at its largest, which no
// buffer can be made for, where it would wrap round to none and never show.
QSize WaylandWindow::bufferSize() const {
    const std::int64_t scale120 = scaleIn120ths();
    const auto scaled = [scale120](int units) {
        return static_cast<int>(std::min<std::int64_t>((units * scale120 + 60) / 120, INT_MAX));
    };
    return {scaled(surfaceSize_.width()), scaled(surfaceSize_.height())};
}

void WaylandWindow::mapBuffers() {
    const int scale = scale120_ > 0 ? 1 : scale_;
    if (scale != mappedScale_) {
        wl_surface_set_buffer_scale(surface_, scale);
        mappedScale_ = scale;
    }
    if (scale120_ > 0 && surfaceSize_ != mappedDestination_) {
        wp_viewport_set_destination(viewport_, surfaceSize_.width(), surfaceSize_.height());
        mappedDestination_ = surfaceSize_;
    }
}

// Given once the window is made, and again whenever the scale changes (the window moved to
// another output, or the user set another scale).
void WaylandWindow::preferredScale(void* data, wp_fractional_scale_v1* /*scaling*/,
                                   std::uint32_t scale) {
    auto& window = *static_cast<WaylandWindow*>(data);
    if (scale == 0 || scale == window.scale120_) return;
    window.scale120_ = scale;
    window.refit(true);
}

QSize WaylandWindow::size() const {
    // A surface of 1920x1080 at a factor of 1.5 is 1280x720 to the owner. The output's scale plays
    // no part, as surface units already leave it out.
    return (QSizeF(surfaceSize_) / toolkitScale_).toSize();
}

QPointF WaylandWindow::fromSurface(double x, double y) const {
    return QPointF(x, y) / toolkitScale_;
}

void WaylandWindow::createRole(const QString& title, const QString& appId) {
    static constexpr wl_surface_listener SurfaceListener = {&WaylandWindow::entered,
                                                            &WaylandWindow::left};
    static constexpr xdg_surface_listener RoleListener = {&WaylandWindow::surfaceConfigured};
    static constexpr xdg_toplevel_listener ToplevelListener = {
        &WaylandWindow::toplevelConfigured, &WaylandWindow::toplevelClosed,
        &ignored<xdg_toplevel*, std::int32_t, std::int32_t>, &ignored<xdg_toplevel*, wl_array*>};
    surface_ = wl_compositor_create_surface(compositor_);
    wl_surface_add_listener(surface_, &SurfaceListener, this);
    role_ = xdg_wm_base_get_xdg_surface(shell_, surface_);
    xdg_surface_add_listener(role_, &RoleListener, this);
    toplevel_ = xdg_surface_get_toplevel(role_);
    xdg_toplevel_add_listener(toplevel_, &ToplevelListener, this);
    if (viewporter_ != nullptr && fractionalScaling_ != nullptr) {
        static constexpr wp_fractional_scale_v1_listener ScaleListener = {
            &WaylandWindow::preferredScale};
        viewport_ = wp_viewporter_get_viewport(viewporter_, surface_);
        fractionalScale_ =
            wp_fractional_scale_manager_v1_get_fractional_scale(fractionalScaling_, surface_);
        wp_fractional_scale_v1_add_listener(fractionalScale_, &ScaleListener, this);
    }
    xdg_toplevel_set_title(toplevel_, title.toUtf8().constData());
    if (!appId.isEmpty()) xdg_toplevel_set_app_id(toplevel_, appId.toUtf8().constData());
    // Maximized as well, the state the window has by design, should it leave full screen.
    xdg_toplevel_set_maximized(toplevel_);
    xdg_toplevel_set_fullscreen(toplevel_, nullptr);
    // Every pixel the window paints is opaque: the compositor draws nothing under it.
    wl_region* opaque = wl_compositor_create_region(compositor_);
    wl_region_add(opaque, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_set_opaque_region(surface_, opaque);
    wl_region_destroy(opaque);
    // The first commit, with no buffer, asks for the first configure.
    wl_surface_commit(surface_);
    wl_display_flush(display_);
    readable_ =
        std::make_unique<QSocketNotifier>(wl_display_get_fd(display_), QSocketNotifier::Read);
    QObject::connect(readable_.get(), &QSocketNotifier::activated, readable_.get(),
                     [this] { readEvents(); });
}

void WaylandWindow::pinged(void* /*data*/, xdg_wm_base* base, std::uint32_t serial) {
    // A compositor may treat a window that leaves pings unanswered as hung.
    xdg_wm_base_pong(base, serial);
}

void WaylandWindow::toplevelConfigured(void* data, xdg_toplevel* /*toplevel*/, std::int32_t width,
                                       std::int32_t height, wl_array* /*states*/) {
    // Only noted here: the xdg_surface configure that follows closes the sequence, and
    // surfaceConfigured() applies the size.
    static_cast<WaylandWindow*>(data)->configuringSize_ = QSize(width, height);
}

// A configure takes effect with the paint that follows it, whose commit applies it. One read
// once the window is withdrawn was sent before the compositor unmapped it, which forgets it: an
// acknowledgement would be a protocol error.
void WaylandWindow::surfaceConfigured(void* data, xdg_surface* role, std::uint32_t serial) {
    auto& window = *static_cast<WaylandWindow*>(data);
    if (window.withdrawn_) return;
    xdg_surface_ack_configure(role, serial);
    window.askedSize_ = window.configuringSize_;
    const bool first = !window.configured_;
    window.configured_ = true;
    window.refit(first);
}

// A width or a height of 0 leaves that one to the window, which covers its output.
QSize WaylandWindow::coveringSize() const {
    QSize size = askedSize_;
    const QSize output = outputSize();
    if (size.width() <= 0) size.setWidth(output.width());
    if (size.height() <= 0) size.setHeight(output.height());
    return size;
}

// The mode over the scale: at a fractional scale the window's, which the output's whole scale
// only rounds up.
QSize WaylandWindow::outputSize() const {
    QSize size;
    for (const auto& output : outputs_)
        if (size.isEmpty() || output->entered)
            size = (output->turned ? output->modeSize.transposed() : output->modeSize) /
                   (scale120_ > 0 ? scale120_ / 120.0 : output->scale);
    return size.isEmpty() ? QSize(640, 480) : size;
}

void WaylandWindow::toplevelClosed(void* data, xdg_toplevel* /*toplevel*/) {
    auto& window = *static_cast<WaylandWindow*>(data);
    // Only a request: the window stays up until its owner withdraws or destroys it.
    if (!window.withdrawn_) window.events_.closed();
}

void WaylandWindow::entered(void* data, wl_surface* /*surface*/, wl_output* output) {
    static_cast<WaylandWindow*>(data)->setOnOutput(output, true);
}

void WaylandWindow::left(void* data, wl_surface* /*surface*/, wl_output* output) {
    static_cast<WaylandWindow*>(data)->setOnOutput(output, false);
}

void WaylandWindow::setOnOutput(wl_output* output, bool on) {
    for (const auto& known : outputs_)
        if (known->output == output) known->entered = on;
    outputsChanged();
}

void WaylandWindow::seatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    static constexpr wl_pointer_listener PointerListener = {
        &WaylandWindow::pointerEntered,
        &WaylandWindow::pointerLeft,
        &WaylandWindow::pointerMoved,
        &WaylandWindow::pointerButton,
        &ignored<wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t>,
        &ignored<wl_pointer*>,
        &ignored<wl_pointer*, std::uint32_t>,
        &ignored<wl_pointer*, std::uint32_t, std::uint32_t>,
        &ignored<wl_pointer*, std::uint32_t, std::int32_t>,
        &ignored<wl_pointer*, std::uint32_t, std::int32_t>};
    static constexpr wl_touch_listener TouchListener = {
        &WaylandWindow::touchDown,
        &WaylandWindow::touchUp,
        &WaylandWindow::touchMoved,
        &ignored<wl_touch*>,
        &WaylandWindow::touchCancelled,
        &ignored<wl_touch*, std::int32_t, wl_fixed_t, wl_fixed_t>,
        &ignored<wl_touch*, std::int32_t, wl_fixed_t>};
    auto& window = *static_cast<WaylandWindow*>(data);
    const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (pointer && window.pointer_ == nullptr) {
        window.pointer_ = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(window.pointer_, &PointerListener, &window);
    } else if (!pointer && window.pointer_ != nullptr) {
        letGo(std::exchange(window.pointer_, nullptr));
        window.pointerEnter_.reset();
    }
    const bool touch = (capabilities & WL_SEAT_CAPABILITY_TOUCH) != 0;
    if (touch && window.touch_ == nullptr) {
        window.touch_ = wl_seat_get_touch(seat);
        wl_touch_add_listener(window.touch_, &TouchListener, &window);
    } else if (!touch && window.touch_ != nullptr) {
        letGo(std::exchange(window.touch_, nullptr));
        // No up comes for a touch that was down on the device gone.
        touchCancelled(&window, nullptr);
    }
}

void WaylandWindow::pointerEntered(void* data, wl_pointer* /*pointer*/, std::uint32_t serial,
                                   wl_surface* /*surface*/, wl_fixed_t x, wl_fixed_t y) {
    auto& window = *static_cast<WaylandWindow*>(data);
    window.pointerAt_ = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
    window.pointerEnter_ = serial;
    window.showCursor(serial);
}

void WaylandWindow::pointerLeft(void* data, wl_pointer* /*pointer*/, std::uint32_t /*serial*/,
                                wl_surface* /*surface*/) {
    static_cast<WaylandWindow*>(data)->pointerEnter_.reset();
}

// A surface that the pointer enters shows no cursor until it gives one: the arrow, as the
// toolkit's windows show it, of the theme and size the session names (libwayland-cursor's own
// arrow where it has no theme).
void WaylandWindow::showCursor(std::uint32_t serial) {
    if (shm_ == nullptr || pointer_ == nullptr) return;
    // The arrow's surface has a buffer scale of its own: the outputs' whole one.
    const int scale = scale_;
    if (cursorTheme_ == nullptr || cursorScale_ != scale) {
        if (cursorTheme_ != nullptr) wl_cursor_theme_destroy(cursorTheme_);
        bool ok = false;
        int size = qEnvironmentVariable("XCURSOR_SIZE").toInt(&ok);
        if (!ok || size <= 0 || size > 256) size = 24;
        const QByteArray theme = qgetenv("XCURSOR_THEME");
        cursorTheme_ =
            wl_cursor_theme_load(theme.isEmpty() ? nullptr : theme.constData(), size * scale, shm_);
        cursorScale_ = scale;
    }
    if (cursorTheme_ == nullptr) return;
    wl_cursor* arrow = wl_cursor_theme_get_cursor(cursorTheme_, "left_ptr");
    if (arrow == nullptr) arrow = wl_cursor_theme_get_cursor(cursorTheme_, "default");
    if (arrow == nullptr || arrow->image_count == 0) return;
    wl_cursor_image* image = arrow->images[0];
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    if (buffer == nullptr) return;
    // A buffer's scale must divide its size, and a theme may have no arrow of a size that the
    // scale divides (none at 72 pixels for a scale of 3, say): the arrow is then shown at the
    // largest scale that does, a little larger than asked.
    int shownScale = scale;
    while (image->width % static_cast<unsigned>(shownScale) != 0 ||
           image->height % static_cast<unsigned>(shownScale) != 0)
        --shownScale;
    if (cursor_ == nullptr) cursor_ = wl_compositor_create_surface(compositor_);
    wl_surface_set_buffer_scale(cursor_, shownScale);
    wl_surface_attach(cursor_, buffer, 0, 0);
    wl_surface_damage(cursor_, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(cursor_);
    wl_pointer_set_cursor(pointer_, serial, cursor_,
                          static_cast<std::int32_t>(image->hotspot_x) / shownScale,
                          static_cast<std::int32_t>(image->hotspot_y) / shownScale);
}

void WaylandWindow::pointerMoved(void* data, wl_pointer* /*pointer*/, std::uint32_t /*time*/,
                                 wl_fixed_t x, wl_fixed_t y) {
    // The owner is not told of motion; the position is kept for the next button event.
    static_cast<WaylandWindow*>(data)->pointerAt_ =
        QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void WaylandWindow::pointerButton(void* data, wl_pointer* /*pointer*/, std::uint32_t /*serial*/,
                                  std::uint32_t /*time*/, std::uint32_t button,
                                  std::uint32_t state) {
    auto& window = *static_cast<WaylandWindow*>(data);
    // Other buttons are dropped, both down and up.
    if (button != BTN_LEFT || window.withdrawn_) return;
    window.events_.press(window.fromSurface(window.pointerAt_.x(), window.pointerAt_.y()),
                         state == WL_POINTER_BUTTON_STATE_PRESSED);
}

// The first finger down acts as the left button, as the toolkit's windows take it.
void WaylandWindow::touchDown(void* data, wl_touch* /*touch*/, std::uint32_t /*serial*/,
                              std::uint32_t /*time*/, wl_surface* /*surface*/, std::int32_t id,
                              wl_fixed_t x, wl_fixed_t y) {
    auto& window = *static_cast<WaylandWindow*>(data);
    // While a finger is down, further ones are ignored, so the owner sees one press at a time from
    // touch. An id of -1 means none is down.
    if (window.touchId_ >= 0 || window.withdrawn_) return;
    window.touchId_ = id;
    window.touchAt_ = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
    window.events_.press(window.fromSurface(window.touchAt_.x(), window.touchAt_.y()), true);
}

void WaylandWindow::touchMoved(void* data, wl_touch* /*touch*/, std::uint32_t /*time*/,
                               std::int32_t id, wl_fixed_t x, wl_fixed_t y) {
    auto& window = *static_cast<WaylandWindow*>(data);
    // A touch's up event has no position, so the release is reported where the finger last moved,
    // or where it came down.
    if (id == window.touchId_)
        window.touchAt_ = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void WaylandWindow::touchUp(void* data, wl_touch* /*touch*/, std::uint32_t /*serial*/,
                            std::uint32_t /*time*/, std::int32_t id) {
    auto& window = *static_cast<WaylandWindow*>(data);
    if (id != window.touchId_) return;
    // Cleared before the owner is called, and for a withdrawn window too, so the next finger down
    // is accepted.
    window.touchId_ = -1;
    if (!window.withdrawn_)
        window.events_.press(window.fromSurface(window.touchAt_.x(), window.touchAt_.y()), false);
}

// The compositor took the touches for a gesture of its own: none of them comes up, and the next
// may reuse an id.
void WaylandWindow::touchCancelled(void* data, wl_touch* /*touch*/) {
    auto& window = *static_cast<WaylandWindow*>(data);
    if (window.touchId_ < 0) return;
    window.touchId_ = -1;
    if (!window.withdrawn_) window.events_.cancelPress();
}

void WaylandWindow::readEvents() {
    // Events already queued are dispatched before the connection is read again.
    while (wl_display_prepare_read(display_) != 0)
        if (wl_display_dispatch_pending(display_) < 0) return checkConnection();
    wl_display_read_events(display_); // 0 as well when nothing came after all
    // The read sorts events into all queues of the connection, but only the default one is
    // dispatched here. Events on another queue, such as the canvas's releases, wait for its owner.
    wl_display_dispatch_pending(display_);
    checkConnection();
}

void WaylandWindow::dispatchPending() {
    // A wait on another queue may already have read this queue's events off the socket. The socket
    // then has nothing left to read, so the notifier would not fire for them.
    wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
    checkConnection();
}

void WaylandWindow::checkConnection() {
    // A connection error is permanent, so the loss is reported once, however often this is called.
    if (lost_ || wl_display_get_error(display_) == 0) return;
    lost_ = true;
    // A broken socket stays readable and would wake the event loop over and over.
    readable_->setEnabled(false);
    events_.lost();
}

void WaylandWindow::withdraw() {
    if (withdrawn_) return;
    // Set first and not cleared again, which makes later calls do nothing and stops further input,
    // close and configure callbacks. The protocol objects live on until the destructor, so a
    // handler may call this in the middle of a dispatch.
    withdrawn_ = true;
    // Unmapped: the compositor shows the window no more.
    wl_surface_attach(surface_, nullptr, 0, 0);
    wl_surface_commit(surface_);
    // Sent at once, so the window disappears without waiting for the event loop to flush.
    wl_display_flush(display_);
}

} // namespace platform
