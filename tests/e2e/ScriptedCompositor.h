// A Wayland compositor of the test's own, on libwayland-server alone, for what the compositors at
// hand cannot be made to send: a configure of the test's choosing, outputs plugged in, entered and
// changed, a fractional scale (with viewports), touches the test scripts, a cancel among them, on
// a touch screen that may be unplugged and plugged in again, and buffers held as long as it says.
// It serves the globals that the program and the toolkit bind and answers every request on them
// (most by ignoring it). Of the toplevel's surface it keeps a screen of its own: each buffer
// committed there is copied onto it where damaged, as a compositor that keeps the surface's
// pixels copies it. It gives every buffer back at once, or holds them while the test says. A
// buffer committed before the toplevel's configure is acknowledged is the client's protocol
// error, as under any compositor; so is acknowledging a configure sent before the toplevel's
// surface was unmapped (committed with no buffer), which forgets them, as wlroots does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct wl_client;
struct wl_display;
struct wl_event_loop;
struct wl_global;
struct wl_interface;
struct wl_message;
struct wl_resource;
union wl_argument;

namespace e2e {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

class ScriptedCompositor {
public:
    struct Output {
        Size mode; // in its pixels
        int scale = 1;
        bool turned = false; // shown a quarter turn round (its transform 90)
    };
    struct Settings {
        Size mode;           // the first output's, in its pixels
        int scale = 1;       // the first output's
        bool turned = false; // the first output shown a quarter turn round
        Size configureSize;  // what the toplevel's configure asks for; 0 leaves it to the window
        // A fractional scale for the clients' surfaces in 120ths, with the viewports to show
        // buffers drawn at it; 0 offers neither.
        std::uint32_t fractionalScale120 = 0;
    };

    // Listens on `socket` in `runtimeDir` (the clients' XDG_RUNTIME_DIR), or throws saying why it
    // cannot.
    ScriptedCompositor(const std::filesystem::path& runtimeDir, const std::string& socket,
                       Settings settings);
    ~ScriptedCompositor();
    ScriptedCompositor(const ScriptedCompositor&) = delete;
    ScriptedCompositor& operator=(const ScriptedCompositor&) = delete;

    // Serves the clients for up to `milliseconds`, returning sooner when one of them spoke.
    void Serve(int milliseconds);

    // Whether a toplevel has been made, configured and shown with a buffer.
    bool Shown() const { return commits_ > 0; }
    // How many buffers the toplevel's surface has been shown with, and the last one's size.
    int Commits() const { return commits_; }
    Size LastBufferSize() const { return lastBuffer_; }
    // The buffer scale and the viewport's destination (0x0 for none) that the last of those
    // buffers was shown with.
    int LastBufferScale() const { return lastBufferScale_; }
    Size LastDestination() const { return lastDestination_; }
    // Whether the last of those buffers came after the toplevel's last configure was acknowledged.
    bool LastConfigureAcknowledged() const {
        return !configureSerials_.empty() && lastAcked_ == configureSerials_.back();
    }

    // What the toplevel's surface shows: the buffers committed to it, each copied where damaged
    // (and whole where its size is new), as 0xffRRGGBB pixels row by row; none before the first.
    struct Picture {
        Size size;
        std::vector<std::uint32_t> pixels;
    };
    const Picture& Screen() const { return screen_; }
    // How many of those commits left the screen other than their buffer: pixels changed and not
    // damaged, which a compositor that copies only the damage never shows.
    int UndamagedCommits() const { return undamagedCommits_; }

    // While on, the buffers committed to the toplevel's surface are not given back, as by a
    // compositor that is stalled; turned off, every one held is given back. Until then the client
    // must leave them as they were committed.
    void HoldBuffers(bool hold);
    // How many buffers the compositor holds, and how many of those that it held the client wrote
    // into, or destroyed changed, while held.
    int Held() const { return static_cast<int>(held_.size()); }
    int WrittenWhileHeld() const { return writtenWhileHeld_; }

    // Gives the surfaces another fractional scale, in 120ths, as when the user sets one.
    void SetFractionalScale(std::uint32_t scale120);

    // Pings the client that made the toplevel; false when there is none. Answered() holds once
    // it has answered, and so has dispatched everything sent to it before the ping.
    bool Ping();
    bool Answered() const { return answered_; }

    // The first output unplugged, and another of `mode` and `scale` plugged in in its place.
    void ReplaceOutput(Size mode, int scale);
    // Another output plugged in; its index among the outputs.
    int AddOutput(Output output);
    // Output `index` set to another mode, scale or transform, as a display's settings set it: its
    // clients are sent what changed.
    void ChangeOutput(int index, Output output);
    // The toplevel's surface shown on output `index` alone: the surface leaves the one it was on
    // and enters that one. False when the toplevel's client has not bound that output (yet).
    bool Enter(int index);

    // The toplevel configured again, to `size` in its units (0 leaves it to the window); false
    // when there is no toplevel.
    bool Configure(Size size);

    // Breaks the connection of the client that made the toplevel, and that one alone.
    void Disconnect();

    // A finger down on the toplevel's surface, in its units, and up again, sent to the client
    // that made the toplevel: false when that client has no touch device (yet).
    bool TouchDown(std::int32_t id, int x, int y);
    bool TouchUp(std::int32_t id);
    // The compositor takes every touch down for a gesture of its own.
    bool TouchCancel();
    // The touch screen unplugged and plugged in again: each seat is told it has no touch, then
    // that it has one.
    void ReplugTouch();
    // How many touch devices and outputs the client that made the toplevel holds, as the
    // compositor sees it.
    int Touches() const;
    int Outputs() const;

private:
    struct Object;
    struct Global;
    struct Mapping;
    struct HeldBuffer {
        wl_resource* buffer = nullptr;
        std::size_t pixelsHash = 0; // as committed
    };

    static void Bind(wl_client* client, void* data, std::uint32_t version, std::uint32_t id);
    // A global of `interface` offered to the clients; an output's with what it says of itself
    // (`output`, else unused).
    wl_global* Offer(const wl_interface& interface, int version, Output output);
    wl_global* Plug(Output output);
    static int Dispatch(const void* implementation, void* target, std::uint32_t opcode,
                        const wl_message* message, wl_argument* arguments);
    wl_resource* Serve(wl_client* client, const wl_interface& interface, int version,
                       std::uint32_t id);
    void Bound(wl_resource* resource) const;
    static void Describe(wl_resource* output, const Output& described, const Output* before);
    void Request(wl_resource* resource, const std::string& request, wl_argument* arguments,
                 wl_resource* made);
    void Committed(Object& surface);
    // The toplevel's buffer copied onto the screen where the commit damaged it.
    void Show(const Object& buffer, const Object& surface);
    void Forget(wl_resource* resource);
    // A buffer held and let go, or gone: it must hold what it held when committed.
    void CheckUnwritten(const HeldBuffer& held);
    // The compositor's hold on `buffer`, or held_.end().
    std::vector<HeldBuffer>::iterator HoldOn(wl_resource* buffer);
    template <typename Send> bool ToTouches(Send send, bool frame);
    // Whether `resource` is of the client that made the toplevel (false while there is none).
    bool OfToplevelsClient(wl_resource* resource) const;

    Settings settings_;
    std::filesystem::path socketPath_;
    wl_display* display_ = nullptr;
    wl_event_loop* loop_ = nullptr;
    std::vector<std::unique_ptr<Global>> globals_;
    std::vector<wl_global*> outputs_;
    const Global* enteredOutput_ = nullptr; // the output the toplevel's surface is on, if any
    std::vector<Object*> objects_;          // every resource's
    std::vector<wl_resource*> touches_;
    std::vector<wl_resource*> fractionalScales_;
    wl_resource* shell_ = nullptr;    // the toplevel's client's xdg_wm_base
    wl_resource* surface_ = nullptr;  // the toplevel's
    wl_resource* role_ = nullptr;     // its xdg_surface
    wl_resource* toplevel_ = nullptr; // its xdg_toplevel
    std::uint32_t acked_ = 0;
    std::uint32_t lastAcked_ = 0;                 // when the last buffer was committed
    std::vector<std::uint32_t> configureSerials_; // of the toplevel's configures, as sent
    bool unmapped_ = false; // the toplevel's surface, committed with no buffer
    int commits_ = 0;
    Picture screen_;
    int undamagedCommits_ = 0;
    bool holding_ = false;
    std::vector<HeldBuffer> held_;
    int writtenWhileHeld_ = 0;
    Size lastBuffer_;
    int lastBufferScale_ = 1;
    Size lastDestination_;
    std::uint32_t serial_ = 0;
    std::uint32_t ping_ = 0;
    bool answered_ = false;
};

} // namespace e2e
