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

inline constexpr int ScreenWidth = 1280;
inline constexpr int ScreenHeight = 1024;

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

    void StartServer();
    // Starts openbox (replacing the running one when there is one) and waits until it manages
    // the screen.
    void StartWindowManager();
    // Kills the server glyfon runs on, as a display that goes away would.
    void StopServer();

    // Starts glyfon; `display` empty runs it without a DISPLAY.
    void StartGlyfon(const std::string& display);
    void StartGlyfon() { StartGlyfon(displayName_); }
    // The id of glyfon's visible "Glyfon" window; fails the case when none shows in time.
    std::string WaitForWindow();
    std::optional<EndStatus> WaitForGlyfonEnd(milliseconds timeout);
    bool GlyfonRunning();
    std::string GlyfonStderr() const;

    WindowGeometry Geometry(const std::string& window);
    QImage Screenshot();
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
    std::vector<std::string> toolEnvironment() const;
    std::string windowManagerCheck();
    bool switchDesktop(const std::string& desktop); // true once openbox has switched

    std::string scratchDir_;
    std::string displayName_;
    ChildProcess server_;
    ChildProcess windowManager_;
    ChildProcess previousWindowManager_;
    ChildProcess glyfon_;
    bool displayLossExpected_ = false;
    int windowManagers_ = 0;
    int screenshots_ = 0;
};

// The path of glyfon; set at build time.
const char* GlyfonPath();
// Whether glyfon was built with the sanitizers, whose reports the cases then look for.
bool GlyfonSanitized();

} // namespace e2e
