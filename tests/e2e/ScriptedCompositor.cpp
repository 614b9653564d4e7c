/*
 * Runs a Wayland server inside the calls to Serve: libwayland reads the clients there and hands
 * their requests to Dispatch, which makes the objects a request asks for, lets Request act on it
 * and then destroys its target where that was asked. Attach and damage gather on the surface's
 * Object until Committed checks the configure handshake, copies the pixels and releases or holds
 * the buffer. Forget clears what is remembered of a resource as it goes, so calls that act on the
 * toplevel return false or do nothing once it is gone. One counter, serial_, numbers configures,
 * pings and touches.
 */
#include "ScriptedCompositor.h"

#include <fractional-scale-v1-server-protocol.h>
#include <viewporter-server-protocol.h>
#include <wayland-server.h>
#include <xdg-shell-server-protocol.h>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace e2e {

// A shared-memory pool's pixels as the client sent them, read-only: the pool's own file.
struct ScriptedCompositor::Mapping {
    // Duplicates the descriptor because Dispatch closes the one that came with the request. The
    // initialisers run in the order the members are declared, so `fd` and `size` must stay ahead
    // of `data`. An empty pool is not mapped at all and leaves `data` at MAP_FAILED, as a failed
    // mmap does.
    Mapping(int file, std::size_t bytes)
        : fd(::dup(file)), size(bytes),
          data(fd >= 0 && bytes > 0 ? mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0)
                                    : MAP_FAILED) {}
    ~Mapping() {
        if (data != MAP_FAILED) munmap(data, size);
        if (fd >= 0) ::close(fd);
    }
    // A copy would unmap and close the same mapping twice; pools and buffers share one through a
    // shared_ptr instead.
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    int fd;
    std::size_t size;
    void* data;
};

// What the compositor knows of one object of a client's, kept as the resource's user data.
struct ScriptedCompositor::Object {
    ScriptedCompositor* compositor = nullptr;
    wl_resource* self = nullptr;
    Size size; // a buffer's
    // A pool's pixels, and each buffer's made of it with where in them the buffer lies.
    std::shared_ptr<const Mapping> mapping;
    // Both in bytes, as create_buffer gave them, with negative values raised to 0; Pixels checks
    // them against the pool before they are used.
    std::size_t offset = 0;
    std::size_t stride = 0;
    wl_resource* surface = nullptr; // an xdg_surface's
    wl_resource* shell = nullptr;   // the xdg_wm_base that made an xdg_surface
    // A surface's attach, to take effect with its commit: the buffer, null for none.
    bool attached = false;
    // Forget nulls this pointer, and the two above, when the resource it names is destroyed, so
    // none of them dangles.
    wl_resource* buffer = nullptr;
    // A surface's buffer scale and its viewport's destination, as last set.
    int bufferScale = 1;
    Size destination;
    // A surface's damage, to take effect with its commit: x, y, width and height in buffer pixels.
    std::vector<std::array<int, 4>> damage;
    // Null for objects made by a request rather than by a bind. It stays valid after its output is
    // unplugged, since globals_ keeps every Global until the compositor goes.
    const Global* global = nullptr; // the one a bound object is of

    // A buffer's pixels, row by row `stride` apart; null where its pool cannot hold them.
    const std::uint32_t* Pixels() const {
        // A row needs 4 bytes a pixel, and the stride must be a multiple of 4 because Show steps
        // through rows in whole pixels. A 100x50 buffer with a stride of 400 at offset 0 needs
        // 20000 bytes of pool; one byte less gives null.
        if (!mapping || mapping->data == MAP_FAILED || size.width <= 0 || size.height <= 0 ||
            stride < static_cast<std::size_t>(size.width) * 4 || stride % 4 != 0 ||
            offset + stride * static_cast<std::size_t>(size.height) > mapping->size)
            return nullptr;
        return reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(mapping->data) +
                                                      offset);
    }
    // Of a buffer's pixels, for telling whether they changed.
    std::size_t PixelsHash() const {
        // The mapping is shared with the client, so hashing again later sees whatever it has
        // written since. The padding between a row's end and the stride is hashed too. Unreadable
        // pixels hash to 0 both times and so count as unchanged.
        const std::uint32_t* pixels = Pixels();
        if (pixels == nullptr) return 0;
        return std::hash<std::string_view>{}(std::string_view(
            reinterpret_cast<const char*>(pixels), stride * static_cast<std::size_t>(size.height)));
    }
};

// The user data of a wl_global, from which Bind learns what was bound. ChangeOutput rewrites
// `output` in place, so a client that binds later is told the current values.
struct ScriptedCompositor::Global {
    ScriptedCompositor* compositor = nullptr;
    const wl_interface* interface = nullptr;
    Output output; // an output's
};

namespace {

// Milliseconds of a monotonic clock cut to the 32 bits of the protocol's timestamps, so the value
// wraps round after some 49 days.
std::uint32_t now() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Compares the interface's name, which is what libwayland gives for a resource's class.
bool is(wl_resource* resource, const wl_interface& interface) {
    return std::strcmp(wl_resource_get_class(resource), interface.name) == 0;
}

} // namespace

ScriptedCompositor::ScriptedCompositor(const std::filesystem::path& runtimeDir,
                                       const std::string& socket, Settings settings)
    : settings_(settings), socketPath_(runtimeDir / socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be shorter than the array, so that the zeroed address keeps a terminating null
    // after the copy below.
    if (socketPath_.native().size() >= sizeof(address.sun_path))
        throw std::runtime_error("socket path too long: " + socketPath_.string());
    socketPath_.native().copy(address.sun_path, sizeof(address.sun_path) - 1);
    display_ = wl_display_create();
    if (display_ == nullptr) throw std::runtime_error("cannot make a Wayland display");
    loop_ = wl_display_get_event_loop(display_);
    // The display takes the descriptor over only when wl_display_add_socket_fd succeeds; until
    // then it has to be closed here. A file already at the path makes bind fail.
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0 ||
        ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listening, 4) != 0 || wl_display_add_socket_fd(display_, listening) != 0) {
        // Read before the clean-up, whose own calls may change errno. The display is destroyed by
        // hand because a constructor that throws gets no destructor call.
        const std::string why = std::strerror(errno);
        if (listening >= 0) ::close(listening);
        wl_display_destroy(display_);
        throw std::runtime_error("cannot listen on " + socketPath_.string() + ": " + why);
    }
    // The number is the highest version a client may bind, and objects made from a global inherit
    // the version bound. A wl_surface has damage_buffer from version 4 of wl_compositor.
    const std::pair<const wl_interface*, int> served[] = {{&wl_compositor_interface, 4},
                                                          {&wl_shm_interface, 1},
                                                          {&wl_seat_interface, 5},
                                                          {&xdg_wm_base_interface, 3}};
    const std::pair<const wl_interface*, int> fractional[] = {
        {&wp_viewporter_interface, 1}, {&wp_fractional_scale_manager_v1_interface, 1}};
    for (const auto& [interface, version] : served)
        Offer(*interface, version, {});
    // Decided here once: with 0 neither global is offered, and a later SetFractionalScale does not
    // add them.
    if (settings.fractionalScale120 != 0)
        for (const auto& [interface, version] : fractional)
            Offer(*interface, version, {});
    outputs_.push_back(Plug({settings.mode, settings.scale, settings.turned}));
}

wl_global* ScriptedCompositor::Offer(const wl_interface& interface, int version, Output output) {
    // Held by pointer so that its address, handed to libwayland as user data, stays the same when
    // the vector grows.
    globals_.push_back(std::make_unique<Global>(Global{this, &interface, output}));
    return wl_global_create(display_, &interface, version, globals_.back().get(), &Bind);
}

wl_global* ScriptedCompositor::Plug(Output output) {
    return Offer(wl_output_interface, 3, output);
}

void ScriptedCompositor::ReplaceOutput(Size mode, int scale) {
    // Forgotten before the global goes, so that the next Enter sends no leave for an output that
    // is no longer there. Clients may keep the objects they bound to it until they release them.
    if (enteredOutput_ == wl_global_get_user_data(outputs_.front())) enteredOutput_ = nullptr;
    wl_global_destroy(outputs_.front());
    outputs_.front() = Plug({mode, scale, false});
    wl_display_flush_clients(display_);
}

int ScriptedCompositor::AddOutput(Output output) {
    outputs_.push_back(Plug(output));
    wl_display_flush_clients(display_);
    return static_cast<int>(outputs_.size()) - 1;
}

bool ScriptedCompositor::Enter(int index) {
    if (surface_ == nullptr) return false;
    const auto* output = static_cast<const Global*>(wl_global_get_user_data(outputs_.at(index)));
    // Finds the object through which the toplevel's client bound a global, the first if it bound
    // several, or null. Other clients' objects are passed over, since an event may only name
    // objects of the client it is sent to.
    const auto bound = [this](const Global* global) {
        const auto found = std::find_if(objects_.begin(), objects_.end(), [&](const Object* known) {
            return known->global == global &&
                   wl_resource_get_client(known->self) == wl_resource_get_client(surface_);
        });
        return found != objects_.end() ? (*found)->self : nullptr;
    };
    wl_resource* entered = bound(output);
    // Returns before anything is sent or recorded, so the caller can serve the client and try
    // again.
    if (entered == nullptr) return false;
    // The leave goes out before the enter, and is skipped when the client has already released the
    // old output.
    if (wl_resource* left = enteredOutput_ != nullptr ? bound(enteredOutput_) : nullptr)
        wl_surface_send_leave(surface_, left);
    wl_surface_send_enter(surface_, entered);
    enteredOutput_ = output;
    wl_display_flush_clients(display_);
    return true;
}

ScriptedCompositor::~ScriptedCompositor() {
    // Clients go first: destroying their resources runs Forget and deletes each Object, which
    // needs the members and the display still alive.
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
    std::error_code ignored;
    // The overload with an error code is used because a destructor must not throw when the file is
    // already gone.
    std::filesystem::remove(socketPath_, ignored);
}

// Flushes before waiting, so that clients get the events they may be waiting for, and again after
// it, so that the replies to what was just read do not wait for the next call. With 0 it handles
// what is there and returns.
void ScriptedCompositor::Serve(int milliseconds) {
    wl_display_flush_clients(display_);
    wl_event_loop_dispatch(loop_, milliseconds);
    wl_display_flush_clients(display_);
}

void ScriptedCompositor::Bind(wl_client* client, void* data, std::uint32_t version,
                              std::uint32_t id) {
    const auto& global = *static_cast<Global*>(data);
    if (wl_resource* resource =
            global.compositor->Serve(client, *global.interface, static_cast<int>(version), id)) {
        // Set between Serve and Bound: Serve does not know of the global, and Bound reads an
        // output's description through it.
        static_cast<Object*>(wl_resource_get_user_data(resource))->global = &global;
        global.compositor->Bound(resource);
    }
}

wl_resource* ScriptedCompositor::Serve(wl_client* client, const wl_interface& interface,
                                       int version, std::uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &interface, version, id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return nullptr;
    }
    auto* object = new Object;
    object->compositor = this;
    object->self = resource;
    // A dispatcher takes the place of a table of handlers for each interface. The destroy callback
    // runs for a request and for a broken connection alike; Forget comes before the delete because
    // it still reads the Object, for instance to hash a held buffer.
    wl_resource_set_dispatcher(resource, &Dispatch, nullptr, object, [](wl_resource* destroyed) {
        auto* known = static_cast<Object*>(wl_resource_get_user_data(destroyed));
        known->compositor->Forget(destroyed);
        delete known;
    });
    objects_.push_back(object);
    if (is(resource, wl_touch_interface)) touches_.push_back(resource);
    return resource;
}

// What a client learns of a global as it binds it.
void ScriptedCompositor::Bound(wl_resource* resource) const {
    if (is(resource, wl_shm_interface)) {
        // Both formats take 4 bytes a pixel, which Pixels and Show rely on.
        wl_shm_send_format(resource, WL_SHM_FORMAT_ARGB8888);
        wl_shm_send_format(resource, WL_SHM_FORMAT_XRGB8888);
    } else if (is(resource, wl_seat_interface)) {
        wl_seat_send_capabilities(resource, WL_SEAT_CAPABILITY_TOUCH);
        if (wl_resource_get_version(resource) >= WL_SEAT_NAME_SINCE_VERSION)
            wl_seat_send_name(resource, "seat0");
    } else if (is(resource, wl_output_interface)) {
        Describe(resource,
                 static_cast<Object*>(wl_resource_get_user_data(resource))->global->output,
                 nullptr);
    }
}

// Sends what an output is, or what of it changed since `before`, and the done that ends it.
void ScriptedCompositor::Describe(wl_resource* output, const Output& described,
                                  const Output* before) {
    // Without `before` everything is sent, as on a bind. With it only differences are: going from
    // scale 1 to 2 in the same mode sends scale, then done. Events newer than the version the
    // client bound are left out.
    if (before == nullptr || before->turned != described.turned)
        wl_output_send_geometry(
            output, 0, 0, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "glyfon-tests", "scripted",
            described.turned ? WL_OUTPUT_TRANSFORM_90 : WL_OUTPUT_TRANSFORM_NORMAL);
    if (before == nullptr || before->mode != described.mode)
        wl_output_send_mode(output, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED,
                            described.mode.width, described.mode.height, 60000);
    if ((before == nullptr || before->scale != described.scale) &&
        wl_resource_get_version(output) >= WL_OUTPUT_SCALE_SINCE_VERSION)
        wl_output_send_scale(output, described.scale);
    if (wl_resource_get_version(output) >= WL_OUTPUT_DONE_SINCE_VERSION)
        wl_output_send_done(output);
}

void ScriptedCompositor::ChangeOutput(int index, Output output) {
    auto& global = *static_cast<Global*>(wl_global_get_user_data(outputs_.at(index)));
    // The new values are stored before anyone is told, and the old ones kept to compare with.
    // Every client's objects of this output hear of the change.
    const Output before = std::exchange(global.output, output);
    for (const Object* object : objects_)
        if (object->global == &global) Describe(object->self, output, &before);
    wl_display_flush_clients(display_);
}

// Every request of every object comes here. The objects a request makes are served in turn, the
// few requests that the tests need are acted on, the file descriptors that come are closed once
// it is (a pool keeps its own), and a destructor destroys its object; the rest change nothing.
int ScriptedCompositor::Dispatch(const void* /*implementation*/, void* target,
                                 std::uint32_t /*opcode*/, const wl_message* message,
                                 wl_argument* arguments) {
    auto* resource = static_cast<wl_resource*>(target);
    ScriptedCompositor& compositor =
        *static_cast<Object*>(wl_resource_get_user_data(resource))->compositor;
    wl_resource* made = nullptr;
    std::vector<int> files;
    int index = 0;
    for (const char* type = message->signature; *type != '\0'; ++type) {
        // A digit gives the version a request came with and a question mark a nullable argument;
        // neither has an argument of its own, so `index` must not move. In "?oii" the object is
        // argument 0 and the integers 1 and 2.
        if (*type == '?' || std::isdigit(static_cast<unsigned char>(*type)) != 0) continue;
        if (*type == 'n' && message->types[index] != nullptr)
            made = compositor.Serve(wl_resource_get_client(resource), *message->types[index],
                                    wl_resource_get_version(resource), arguments[index].n);
        if (*type == 'h') files.push_back(arguments[index].h);
        ++index;
    }
    const std::string request = message->name;
    compositor.Request(resource, request, arguments, made);
    // Closed only after Request, so that a new pool can duplicate its descriptor first.
    for (const int file : files)
        ::close(file);
    // Comes last because Request still reads the target's Object, which this deletes by way of
    // Forget.
    if (request == "destroy" || request == "release") wl_resource_destroy(resource);
    return 0;
}

void ScriptedCompositor::Request(wl_resource* resource, const std::string& request,
                                 wl_argument* arguments, wl_resource* made) {
    auto& object = *static_cast<Object*>(wl_resource_get_user_data(resource));
    const auto madeObject = [made] {
        return static_cast<Object*>(wl_resource_get_user_data(made));
    };
    // An object argument comes as a wl_object, which on the server's side is the beginning of its
    // wl_resource. It is null where the client passed none.
    const auto argumentObject = [arguments](int index) {
        return reinterpret_cast<wl_resource*>(arguments[index].o);
    };
    if (is(resource, wl_surface_interface) && request == "attach") {
        // Kept apart from the buffer so that Committed can tell a commit after attaching nothing,
        // which unmaps the surface, from a commit without any attach, which leaves its content
        // alone.
        object.attached = true;
        object.buffer = argumentObject(0);
    } else if (is(resource, wl_surface_interface) && request == "set_buffer_scale") {
        object.bufferScale = arguments[0].i;
    } else if (is(resource, wp_viewporter_interface) && request == "get_viewport" && made) {
        // Argument 0 is the new object's id, so the surface is argument 1; get_xdg_surface below
        // has the same order.
        madeObject()->surface = argumentObject(1);
    } else if (is(resource, wp_viewport_interface) && request == "set_destination") {
        if (object.surface != nullptr)
            static_cast<Object*>(wl_resource_get_user_data(object.surface))->destination = {
                // A client unsets the destination with -1 by -1, which becomes 0x0 here, the value
                // that stands for none.
                std::max(0, arguments[0].i), std::max(0, arguments[1].i)};
    } else if (is(resource, wp_fractional_scale_manager_v1_interface) &&
               request == "get_fractional_scale" && made) {
        // Told its scale at once and remembered, so that SetFractionalScale can reach it later.
        fractionalScales_.push_back(made);
        wp_fractional_scale_v1_send_preferred_scale(made, settings_.fractionalScale120);
    } else if (is(resource, wl_surface_interface) && request == "commit") {
        Committed(object);
    } else if (is(resource, wl_surface_interface) &&
               (request == "damage" || request == "damage_buffer")) {
        // Damage in the surface's units covers its buffer's pixels at the buffer's scale.
        const int scale = request == "damage" ? std::max(1, object.bufferScale) : 1;
        // At buffer scale 2, damage of 10, 20, 30, 40 is stored as 20, 40, 60, 80; damage_buffer
        // is stored as it comes.
        object.damage.push_back({arguments[0].i * scale, arguments[1].i * scale,
                                 arguments[2].i * scale, arguments[3].i * scale});
    } else if (is(resource, wl_shm_interface) && request == "create_pool" && made) {
        madeObject()->mapping =
            std::make_shared<const Mapping>(arguments[1].h, std::max(0, arguments[2].i));
    } else if (is(resource, wl_shm_pool_interface) && request == "resize") {
        // Maps the same file anew at the new size. Buffers made earlier keep the old mapping alive
        // through their own pointers, so their pixels stay readable.
        if (object.mapping)
            object.mapping =
                std::make_shared<const Mapping>(object.mapping->fd, std::max(0, arguments[0].i));
    } else if (is(resource, wl_shm_pool_interface) && request == "create_buffer" && made) {
        // The arguments are the id, offset, width, height, stride and format, in that order. The
        // buffer shares the pool's mapping and so outlives the pool object.
        madeObject()->size = {arguments[2].i, arguments[3].i};
        madeObject()->mapping = object.mapping;
        madeObject()->offset = static_cast<std::size_t>(std::max(0, arguments[1].i));
        madeObject()->stride = static_cast<std::size_t>(std::max(0, arguments[4].i));
    } else if (is(resource, xdg_surface_interface) && request == "ack_configure") {
        if (resource == role_) {
            // Each acknowledgement names a configure sent, none older than the last one's.
            const std::uint32_t serial = arguments[0].u;
            // A serial stays in the list once acknowledged, so it may be acknowledged again. With
            // 1 and 3 sent, acknowledging 1 and then 3 passes, while 3 and then 1 is an error.
            if (std::find(configureSerials_.begin(), configureSerials_.end(), serial) ==
                    configureSerials_.end() ||
                serial < acked_) {
                wl_resource_post_error(
                    resource, XDG_SURFACE_ERROR_INVALID_SERIAL,
                    "an acknowledgement of no configure sent, or of an older one");
                return;
            }
            acked_ = serial;
        }
    } else if (is(resource, xdg_wm_base_interface) && request == "pong") {
        // An answer to an earlier ping carries another serial and does not count.
        if (resource == shell_ && arguments[0].u == ping_) answered_ = true;
    } else if (is(resource, xdg_wm_base_interface) && request == "get_xdg_surface" && made) {
        madeObject()->surface = argumentObject(1);
        madeObject()->shell = resource;
    } else if (is(resource, xdg_surface_interface) && request == "get_toplevel" && made &&
               toplevel_ == nullptr) {
        // The first toplevel is the one watched; further ones are served but not followed while it
        // exists. Its surface and shell come from the xdg_surface it was made of.
        shell_ = object.shell;
        surface_ = object.surface;
        role_ = resource;
        toplevel_ = made;
    }
}

void ScriptedCompositor::Committed(Object& surface) {
    if (surface.attached && surface.buffer != nullptr) {
        // Past the first, a configure may cross a commit: the one acknowledged before stands.
        if (surface.self == surface_ && acked_ == 0) {
            // Serials start at 1, so an acked_ of 0 means that nothing has been acknowledged. The
            // error belongs to the xdg_surface, with the wl_surface standing in when that is gone.
            wl_resource_post_error(role_ != nullptr ? role_ : surface.self,
                                   XDG_SURFACE_ERROR_UNCONFIGURED_BUFFER,
                                   "a buffer committed before the configure was acknowledged");
            return;
        }
        const auto& buffer = *static_cast<Object*>(wl_resource_get_user_data(surface.buffer));
        if (surface.self == surface_) {
            ++commits_;
            lastBuffer_ = buffer.size;
            lastBufferScale_ = surface.bufferScale;
            lastDestination_ = surface.destination;
            lastAcked_ = acked_;
            // Must come before the release below, after which the client is free to draw into the
            // buffer again.
            Show(buffer, surface);
        }
        if (const auto held = HoldOn(surface.buffer); held != held_.end()) {
            // Committed again while held: it must still hold what it held.
            CheckUnwritten(*held);
            // The new content becomes the one to keep. The buffer keeps its single entry in held_,
            // so it is released once however often it was committed.
            held->pixelsHash = buffer.PixelsHash();
        } else if (holding_ && surface.self == surface_) {
            held_.push_back({surface.buffer, buffer.PixelsHash()});
        } else {
            // Shown and copied at once, as mutter and weston's GL renderer do.
            wl_buffer_send_release(surface.buffer);
        }
    }
    if (surface.attached && surface.buffer == nullptr && surface.self == surface_) {
        // Unmapped: the configures sent before are forgotten.
        unmapped_ = true;
        // Acknowledging one of these is an error from here on. With unmapped_ set, the empty list
        // no longer brings a configure by itself: the test has to call Configure.
        configureSerials_.clear();
    }
    // What was pending is used up, so a commit with no new attach shows nothing anew and old
    // damage is not applied to the next buffer.
    surface.attached = false;
    surface.buffer = nullptr;
    surface.damage.clear();
    // The toplevel's first commit asks for its first configure.
    if (surface.self == surface_ && configureSerials_.empty() && !unmapped_)
        Configure(settings_.configureSize);
}

void ScriptedCompositor::Show(const Object& buffer, const Object& surface) {
    const std::uint32_t* pixels = buffer.Pixels();
    if (pixels == nullptr) return;
    const int width = buffer.size.width;
    const int height = buffer.size.height;
    const std::size_t stride = buffer.stride / 4;
    // Buffer rows start `stride` pixels apart and screen rows `width` apart: a buffer 100 wide
    // with 416 bytes a row steps by 104 in the one and by 100 in the other.
    const auto copy = [&](int x, int y, int w, int h) {
        for (int row = y; row < y + h; ++row)
            std::copy_n(pixels + static_cast<std::size_t>(row) * stride + x, w,
                        screen_.pixels.begin() + static_cast<std::ptrdiff_t>(row) * width + x);
    };
    if (screen_.size != buffer.size) {
        screen_ = {buffer.size, std::vector<std::uint32_t>(static_cast<std::size_t>(width) *
                                                           static_cast<std::size_t>(height))};
        copy(0, 0, width, height);
    } else {
        for (const auto& [x, y, w, h] : surface.damage) {
            // Clips the rectangle to the buffer, because clients may damage beyond its edges. In a
            // width of 100, x 90 and w 20 copy 10 columns; x -5 and w 20 copy 15 from column 0.
            const int left = std::clamp(x, 0, width);
            const int top = std::clamp(y, 0, height);
            copy(left, top, std::clamp(x + w, left, width) - left,
                 std::clamp(y + h, top, height) - top);
        }
    }
    // With the damage copied, any difference left lies outside it. The break counts a commit once,
    // however many rows differ.
    for (int row = 0; row < height; ++row)
        if (!std::equal(pixels + static_cast<std::size_t>(row) * stride,
                        pixels + static_cast<std::size_t>(row) * stride + width,
                        screen_.pixels.begin() + static_cast<std::ptrdiff_t>(row) * width)) {
            ++undamagedCommits_;
            break;
        }
}

void ScriptedCompositor::HoldBuffers(bool hold) {
    holding_ = hold;
    if (hold) return;
    // The list is emptied as it is walked, and each buffer is checked before its release, since
    // writing into it is allowed afterwards. Turning the hold on affects later commits only.
    for (const HeldBuffer& held : std::exchange(held_, {})) {
        CheckUnwritten(held);
        wl_buffer_send_release(held.buffer);
    }
    wl_display_flush_clients(display_);
}

std::vector<ScriptedCompositor::HeldBuffer>::iterator
ScriptedCompositor::HoldOn(wl_resource* buffer) {
    return std::find_if(held_.begin(), held_.end(),
                        [buffer](const HeldBuffer& held) { return held.buffer == buffer; });
}

void ScriptedCompositor::CheckUnwritten(const HeldBuffer& held) {
    const auto& buffer = *static_cast<Object*>(wl_resource_get_user_data(held.buffer));
    if (buffer.PixelsHash() != held.pixelsHash) ++writtenWhileHeld_;
}

bool ScriptedCompositor::Configure(Size size) {
    if (role_ == nullptr || toplevel_ == nullptr) return false;
    wl_array states{};
    wl_array_init(&states);
    for (const auto state : {XDG_TOPLEVEL_STATE_FULLSCREEN, XDG_TOPLEVEL_STATE_ACTIVATED})
        *static_cast<std::uint32_t*>(wl_array_add(&states, sizeof(std::uint32_t))) = state;
    // The size and states go first, and the xdg_surface's configure completes them with the serial
    // to acknowledge. Nothing is flushed here; Serve does that.
    xdg_toplevel_send_configure(toplevel_, size.width, size.height, &states);
    wl_array_release(&states);
    // The counter also numbers pings and touches, so these serials may have gaps but always rise,
    // which the check for older acknowledgements depends on.
    configureSerials_.push_back(++serial_);
    xdg_surface_send_configure(role_, serial_);
    return true;
}

void ScriptedCompositor::Forget(wl_resource* resource) {
    // A buffer destroyed while held is the client's to destroy, but not to write into first.
    if (const auto held = HoldOn(resource); held != held_.end()) {
        CheckUnwritten(*held);
        held_.erase(held);
    }
    for (wl_resource** known : {&shell_, &surface_, &role_, &toplevel_})
        if (*known == resource) *known = nullptr;
    std::erase(touches_, resource);
    std::erase(fractionalScales_, resource);
    std::erase_if(objects_, [resource](const Object* object) { return object->self == resource; });
    // Other objects may outlive this resource, such as a viewport its surface, so their pointers
    // to it are cleared.
    for (Object* object : objects_)
        for (wl_resource** known : {&object->surface, &object->shell, &object->buffer})
            if (*known == resource) *known = nullptr;
}

void ScriptedCompositor::Disconnect() {
    // Destroys all of that client's resources, each passing through Forget, so surface_ is null
    // afterwards and a second call does nothing.
    if (surface_ != nullptr) wl_client_destroy(wl_resource_get_client(surface_));
}

// Sends to every touch object of the toplevel's client, which may hold several, and returns true
// if there was at least one. The frame closes the group of events that belong together.
template <typename Send> bool ScriptedCompositor::ToTouches(Send send, bool frame) {
    if (surface_ == nullptr) return false;
    bool sent = false;
    for (wl_resource* touch : touches_) {
        if (!OfToplevelsClient(touch)) continue;
        send(touch);
        if (frame) wl_touch_send_frame(touch);
        sent = true;
    }
    wl_display_flush_clients(display_);
    return sent;
}

void ScriptedCompositor::SetFractionalScale(std::uint32_t scale120) {
    // Stored as well as sent, so that scale objects made later start with it. In 120ths, 180 is a
    // scale of 1.5.
    settings_.fractionalScale120 = scale120;
    for (wl_resource* scale : fractionalScales_)
        wp_fractional_scale_v1_send_preferred_scale(scale, scale120);
    wl_display_flush_clients(display_);
}

bool ScriptedCompositor::Ping() {
    if (shell_ == nullptr) return false;
    // Cleared before the new serial goes out, so that Answered cannot report the previous ping's
    // answer. The pong is only read in Serve, which the test has to call until then.
    answered_ = false;
    ping_ = ++serial_;
    xdg_wm_base_send_ping(shell_, ping_);
    wl_display_flush_clients(display_);
    return true;
}

bool ScriptedCompositor::TouchDown(std::int32_t id, int x, int y) {
    return ToTouches(
        [&](wl_resource* touch) {
            wl_touch_send_down(touch, ++serial_, now(), surface_, id, wl_fixed_from_int(x),
                               wl_fixed_from_int(y));
        },
        true);
}

bool ScriptedCompositor::TouchUp(std::int32_t id) {
    return ToTouches([&](wl_resource* touch) { wl_touch_send_up(touch, ++serial_, now(), id); },
                     true);
}

bool ScriptedCompositor::TouchCancel() {
    // A cancel ends the touches' stream: no frame follows it.
    return ToTouches([](wl_resource* touch) { wl_touch_send_cancel(touch); }, false);
}

void ScriptedCompositor::ReplugTouch() {
    // Goes to the seats of all clients. Touch objects stay in touches_ until their client releases
    // them, so one that keeps its old device and asks for another shows two in Touches.
    for (const Object* object : objects_) {
        if (!is(object->self, wl_seat_interface)) continue;
        wl_seat_send_capabilities(object->self, 0);
        wl_seat_send_capabilities(object->self, WL_SEAT_CAPABILITY_TOUCH);
    }
    wl_display_flush_clients(display_);
}

int ScriptedCompositor::Touches() const {
    return static_cast<int>(
        std::count_if(touches_.begin(), touches_.end(),
                      [this](wl_resource* touch) { return OfToplevelsClient(touch); }));
}

int ScriptedCompositor::Outputs() const {
    return static_cast<int>(
        std::count_if(objects_.begin(), objects_.end(), [this](const Object* object) {
            // Objects of an unplugged output count too until the client releases them, which lets
            // a test see whether it did.
            return is(object->self, wl_output_interface) && OfToplevelsClient(object->self);
        }));
}

bool ScriptedCompositor::OfToplevelsClient(wl_resource* resource) const {
    return surface_ != nullptr &&
           wl_resource_get_client(resource) == wl_resource_get_client(surface_);
}

} // namespace e2e
