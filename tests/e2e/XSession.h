// The test fixture shared by the end-to-end cases: a private Xvfb display, optionally openbox on
// it, and the real glyfon binary run with a clean environment; all of it ended when a case ends.
#pragma once

#include "ChildProcess.h"

#include <QImage>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace e2e {

inline constexpr int ScreenWidth = 800;
inline constexpr int ScreenHeight = 600;

// The window managers the cases run under, and where each keeps its panel (none for openbox, nor
// for GNOME's and KDE's, which run here without their shells; GNOME Shell's top bar is tested
// natively on Wayland): Xfce's xfwm4 comes with its panel, GNOME's mutter and KDE's kwin_x11 on
// their own.
enum class WindowManager { Openbox, Fluxbox, IceWM, I3, Xfwm4, Mutter, KWin };
struct Strip {
    int x = 0, y = 0, width = 0, height = 0;
};
struct WindowManagerInfo {
    const char* name;
    const char* program;
    Strip panel;
};
const WindowManagerInfo& Info(WindowManager manager);
void PrintTo(WindowManager manager, std::ostream* out);

// The X server a case starts: its screen, and anything else Xvfb is told.
struct ServerOptions {
    int width = ScreenWidth;
    int height = ScreenHeight;
    int depth = 24;
    std::vector<std::string> extra;
};

// Two heads side by side: Xephyr's two screens joined by Xinerama, the left one primary; or one
// Xvfb screen split into two RandR monitors, the right one primary.
enum class Heads { Xinerama, RandRMonitors };
inline constexpr int HeadWidth = 1280;
inline constexpr int HeadHeight = 1024;
// The primary head, where the window belongs, and the other one.
Strip PrimaryHead(Heads heads);
Strip OtherHead(Heads heads);

// A window's place on the screen as the X server reports it.
struct WindowGeometry {
    int x = -1, y = -1, width = 0, height = 0;
    bool viewable = false;
    std::string parent;       // "root" or the id of the frame openbox put it in
    std::string frameExtents; // _NET_FRAME_EXTENTS as xprop prints it, empty when unset
};

class XSession : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void StartServer(const ServerOptions& options = {});
    // A server whose screen can change size (xrandr -s): Xephyr, nested in an Xvfb of its own.
    void StartResizableServer(int width, int height);
    // A server with two heads of HeadWidth x HeadHeight side by side (see Heads).
    void StartTwoHeadServer(Heads heads);
    // Starts a window manager (replacing the running one when there is one) with a setting of
    // the case's own, and waits until it manages new windows and shows its panel.
    void StartWindowManager(WindowManager manager = WindowManager::Openbox);
    // Kills the server glyfon runs on, as a display that goes away would.
    void StopServer();

    // Starts glyfon; `display` empty runs it without a DISPLAY. `extra` are further variables of
    // its environment ("NAME=value", in place of the session's of that name), `arguments` its
    // command line after its name.
    void StartGlyfon(const std::string& display, const std::vector<std::string>& extra = {},
                     const std::vector<std::string>& arguments = {});
    void StartGlyfon() { StartGlyfon(displayName_); }
    // Starts another program on the runtime in glyfon's place, on the case's display, as glyfon
    // is started: `program` with `arguments`.
    void StartInGlyfonsPlace(const std::string& program, const std::vector<std::string>& arguments);
    // The id of glyfon's visible "Glyfon" window; fails the case when none shows in time.
    std::string WaitForWindow();
    std::optional<EndStatus> WaitForGlyfonEnd(milliseconds timeout);
    bool GlyfonRunning();
    void SignalGlyfon(int signal);
    std::string GlyfonStderr() const;

    WindowGeometry Geometry(const std::string& window);
    QImage Screenshot();
    // Whether a panel shows in `strip` of `screen`: the bare screen is black and white only.
    static bool PanelShows(const QImage& screen, const Strip& strip);
    void Click(int x, int y);
    void Key(const std::string& keys);
    // Asks the window manager to close `window` (_NET_CLOSE_WINDOW), as a taskbar would.
    bool RequestClose(const std::string& window);
    CommandResult X(const std::vector<std::string>& argv); // a tool run on the display

    const std::string& DisplayName() const { return displayName_; }
    const std::string& ScratchDir() const { return scratchDir_; }
    // Selects the suppressions that also cover the toolkit's exit when its display breaks.
    void ExpectDisplayLoss() { displayLossExpected_ = true; }

private:
    void start(const std::vector<std::string>& command, const std::string& display,
               const std::vector<std::string>& extra);
    std::vector<std::string> toolEnvironment() const;
    std::string windowManagerCheck();
    std::vector<std::string> windowManagerCommand(WindowManager manager);
    bool managesNewWindows(milliseconds timeout); // a window mapped now gets reparented
    // Starts a server that writes its display number to its descriptor 3; its display, or
    // empty (and a failure) when it gives none in time.
    std::string startDisplayServer(std::vector<std::string> argv,
                                   std::vector<std::string> environment, ChildProcess& into,
                                   const std::string& log);

    std::string scratchDir_;
    std::string displayName_;
    ChildProcess server_;
    ChildProcess hostServer_; // the Xvfb that a resizable server is nested in
    ChildProcess windowManager_;
    ChildProcess previousWindowManager_;
    ChildProcess glyfon_;
    bool displayLossExpected_ = false;
    int windowManagers_ = 0;
    int screenshots_ = 0;
};

// The path of glyfon, and of a program on its runtime whose window fails as it loads (see
// tests/reliability/failing_window.cpp); set at build time.
const char* GlyfonPath();
const char* FailingWindowPath();
// Whether glyfon was built with the sanitizers, whose reports the cases then look for.
bool GlyfonSanitized();

} // namespace e2e
