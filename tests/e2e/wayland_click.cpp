// Clicks the left button at a point of a compositor's layout, as a pointer of its own would:
// through wlroots' virtual-pointer protocol (zwlr_virtual_pointer_manager_v1) or KDE's fake
// input (org_kde_kwin_fake_input, which kwin grants to the clients it trusts, or to all when run
// with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1). It clicks again every 200 ms until it is ended: a
// client finds out about the new pointer only once the compositor has told it, so a test polls
// with clicks until the program under it answers.
//
//   glyfon_wayland_click X Y WIDTH HEIGHT [move]   X, Y within a layout of WIDTH x HEIGHT;
//                                                  with `move`, only moves the pointer there
//
// The protocols' interfaces are described here, request by request in each protocol's order;
// their events are none.
#include <wayland-client.h>

#include <linux/input-event-codes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

extern const wl_interface VirtualPointer;

const wl_interface* NoTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* CreateTypes[] = {&wl_seat_interface, &VirtualPointer};

const wl_message PointerRequests[] = {
    {"motion", "uff", NoTypes},   {"motion_absolute", "uuuuu", NoTypes},
    {"button", "uuu", NoTypes},   {"axis", "uuf", NoTypes},
    {"frame", "", NoTypes},       {"axis_source", "u", NoTypes},
    {"axis_stop", "uu", NoTypes}, {"axis_discrete", "uufi", NoTypes},
    {"destroy", "", NoTypes},
};
const wl_interface VirtualPointer = {"zwlr_virtual_pointer_v1", 1, 9, PointerRequests, 0, nullptr};

const wl_message ManagerRequests[] = {
    {"create_virtual_pointer", "?on", CreateTypes},
    {"destroy", "", NoTypes},
};
const wl_interface PointerManager = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, ManagerRequests, 0, nullptr};

enum PointerRequest : std::uint32_t { MotionAbsolute = 1, Button = 2, Frame = 4 };

// Requests of later versions carry the version in their signature's head.
const wl_message FakeInputRequests[] = {
    {"authenticate", "ss", NoTypes}, {"pointer_motion", "ff", NoTypes},
    {"button", "uu", NoTypes},       {"axis", "uf", NoTypes},
    {"touch_down", "2uff", NoTypes}, {"touch_motion", "2uff", NoTypes},
    {"touch_up", "2u", NoTypes},     {"touch_cancel", "2", NoTypes},
    {"touch_frame", "2", NoTypes},   {"pointer_motion_absolute", "3ff", NoTypes},
};
// Version 3 brought the absolute motion.
const wl_interface FakeInput = {"org_kde_kwin_fake_input", 3, 10, FakeInputRequests, 0, nullptr};

enum FakeInputRequest : std::uint32_t { Authenticate = 0, FakeButton = 2, FakeMotionAbsolute = 9 };

struct Globals {
    wl_seat* seat = nullptr;
    wl_proxy* manager = nullptr;
    wl_proxy* fakeInput = nullptr;
};

void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
    auto& globals = *static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals.seat == nullptr)
        globals.seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    if (std::strcmp(interface, PointerManager.name) == 0 && globals.manager == nullptr)
        globals.manager =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &PointerManager, 1));
    if (std::strcmp(interface, FakeInput.name) == 0 && globals.fakeInput == nullptr && version >= 3)
        globals.fakeInput = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &FakeInput, 3));
}
void withdrawn(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}
constexpr wl_registry_listener RegistryListener = {announced, withdrawn};

std::uint32_t now() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

} // namespace

int main(int argc, char** argv) {
    const bool moveOnly = argc == 6 && std::strcmp(argv[5], "move") == 0;
    if (argc != 5 && !moveOnly) {
        std::fprintf(stderr, "usage: glyfon_wayland_click X Y WIDTH HEIGHT [move]\n");
        return 2;
    }
    const auto x = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const auto y = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto width = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const auto height = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
    if (width == 0 || height == 0 || x >= width || y >= height) {
        std::fprintf(stderr, "glyfon_wayland_click: the point must lie within the layout\n");
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "glyfon_wayland_click: no Wayland display\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &globals);
    wl_display_roundtrip(display);
    if (globals.fakeInput != nullptr) {
        wl_proxy_marshal_flags(globals.fakeInput, Authenticate, nullptr, 3, 0, "glyfon's tests",
                               "clicks on the window under test");
    } else if (globals.seat == nullptr || globals.manager == nullptr) {
        std::fprintf(stderr, "glyfon_wayland_click: the compositor offers no virtual pointer\n");
        return 1;
    }
    wl_proxy* pointer = globals.fakeInput != nullptr
                            ? nullptr
                            : wl_proxy_marshal_flags(globals.manager, 0, &VirtualPointer, 1, 0,
                                                     globals.seat, nullptr);
    for (;;) {
        if (pointer != nullptr) {
            wl_proxy_marshal_flags(pointer, MotionAbsolute, nullptr, 1, 0, now(), x, y, width,
                                   height);
            wl_proxy_marshal_flags(pointer, Frame, nullptr, 1, 0);
            if (!moveOnly) {
                for (const auto state :
                     {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED}) {
                    wl_proxy_marshal_flags(pointer, Button, nullptr, 1, 0, now(), BTN_LEFT, state);
                    wl_proxy_marshal_flags(pointer, Frame, nullptr, 1, 0);
                }
            }
        } else {
            // In the layout's coordinates; kwin ends each request's pointer event itself.
            wl_proxy_marshal_flags(globals.fakeInput, FakeMotionAbsolute, nullptr, 3, 0,
                                   wl_fixed_from_int(static_cast<int>(x)),
                                   wl_fixed_from_int(static_cast<int>(y)));
            if (!moveOnly) {
                for (const auto state :
                     {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED})
                    wl_proxy_marshal_flags(globals.fakeInput, FakeButton, nullptr, 3, 0, BTN_LEFT,
                                           state);
            }
        }
        if (wl_display_roundtrip(display) < 0) {
            std::fprintf(stderr, "glyfon_wayland_click: the compositor went away\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}
