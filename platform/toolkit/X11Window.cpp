#include "X11Window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// Replies come in memory that the caller frees.
template <class Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;
template <class Reply> Owned<Reply> own(Reply* reply) {
    return {reply, &std::free};
}

// An 8-bit channel value placed in a visual's channel mask, scaled to the mask's width.
std::uint32_t inMask(int value, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t top = mask >> shift;
    return ((static_cast<std::uint32_t>(value) * top + 127) / 255) << shift;
}

xcb_atom_t atom(xcb_connection_t* x, std::string_view name) {
    const auto reply = own(xcb_intern_atom_reply(
        x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The values of a property of 32-bit items (windows, atoms); empty when it is unset.
std::vector<std::uint32_t> items(xcb_connection_t* x, xcb_window_t window, xcb_atom_t property,
                                 xcb_atom_t type) {
    const auto reply = own(xcb_get_property_reply(
        x, xcb_get_property(x, 0, window, property, type, 0, 1024), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

} // namespace

xcb_connection_t* x11Connection() {
    const auto* x11 = qGuiApp != nullptr
                          ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                          : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

const xcb_visualtype_t* x11FindVisual(xcb_connection_t* x, std::uint32_t visualId) {
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(x)); screens.rem != 0;
         xcb_screen_next(&screens))
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem != 0;
             xcb_depth_next(&depths))
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem != 0;
                 xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == visualId) return visuals.data;
    return nullptr;
}

bool x11ConnectionBroken() {
    xcb_connection_t* x = x11Connection();
    return x != nullptr && xcb_connection_has_error(x) != 0;
}

void x11CoverScreen(QWindow& window, const QScreen& screen) {
    xcb_connection_t* x = x11Connection();
    if (x == nullptr) return;
    // The screen's origin is in device pixels already; its size is not, so it comes from the
    // root window when the screen is all of it, else from the logical size. One screen may be
    // one head of several that share the root (Xinerama, without RandR monitors): the root
    // stands for it only when the logical size is the root's, short of the rounding.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const QRect logical = screen.geometry();
    const qreal ratio = screen.devicePixelRatio();
    QRect device(logical.topLeft(), logical.size() * ratio);
    const auto placed = own(xcb_get_geometry_reply(x, xcb_get_geometry(x, id), nullptr));
    const auto root =
        placed ? own(xcb_get_geometry_reply(x, xcb_get_geometry(x, placed->root), nullptr))
               : own<xcb_get_geometry_reply_t>(nullptr);
    const auto rounding = [ratio](int rootSide, int logicalSide) {
        return std::abs(rootSide - logicalSide * ratio) < ratio;
    };
    if (root && logical.topLeft() == QPoint(0, 0) && rounding(root->width, logical.width()) &&
        rounding(root->height, logical.height()))
        device = QRect(0, 0, root->width, root->height);
    const std::uint32_t values[] = {
        static_cast<std::uint32_t>(device.x()), static_cast<std::uint32_t>(device.y()),
        static_cast<std::uint32_t>(device.width()), static_cast<std::uint32_t>(device.height())};
    xcb_configure_window(x, id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(x);
}

bool x11FullScreenManaged() {
    xcb_connection_t* x = x11Connection();
    if (x == nullptr) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    // The window manager's check window names itself, or it is one left by a window manager
    // that has gone.
    const xcb_atom_t check = atom(x, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<std::uint32_t> manager = items(x, root, check, XCB_ATOM_WINDOW);
    if (manager.empty() || items(x, manager[0], check, XCB_ATOM_WINDOW) != manager) return false;
    const std::vector<std::uint32_t> supported =
        items(x, root, atom(x, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    return std::find(supported.begin(), supported.end(), atom(x, "_NET_WM_STATE_FULLSCREEN")) !=
           supported.end();
}

void x11SetBackground(QWindow& window, QColor color) {
    xcb_connection_t* x = x11Connection();
    if (x == nullptr) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const auto attributes =
        own(xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, id), nullptr));
    if (!attributes) return;
    const xcb_visualtype_t* visual = x11FindVisual(x, attributes->visual);
    // Only a visual whose pixels are their colour; on any other the server's background stays
    // unset, and the window shows its colour once painted.
    if (visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR) return;
    const std::uint32_t pixel = inMask(color.red(), visual->red_mask) |
                                inMask(color.green(), visual->green_mask) |
                                inMask(color.blue(), visual->blue_mask);
    xcb_change_window_attributes(x, id, XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(x);
}

bool x11WindowDestroyed(const QWindow& window, const QByteArray& eventType, const void* message) {
    if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    return destroyed->window == static_cast<xcb_window_t>(window.winId());
}

} // namespace platform
