// The fixture of the cases that run glyfon on a desktop: its session, and the waits that decide
// what glyfon shows and how it ends, each polling for what it looks for until a deadline.
#pragma once

#include "ScreenReading.h"
#include "XSession.h"

#include <functional>
#include <string>

namespace e2e {

bool CoversScreen(const WindowGeometry& g, int width = ScreenWidth, int height = ScreenHeight);
bool Covers(const WindowGeometry& g, const Strip& area);
std::string Describe(const WindowGeometry& g);

// A screenshot and what was wrong with it, empty when nothing was.
struct Look {
    QImage screen;
    std::string fault;
};

class Glyfon : public XSession {
protected:
    // Xvfb, a window manager when wanted, and glyfon showing its window; the window's id.
    std::string StartDesktop(bool withWindowManager = true,
                             WindowManager manager = WindowManager::Openbox,
                             const ServerOptions& server = {});

    // The window's geometry once it is viewable over the whole screen, or the last one seen at
    // the deadline.
    WindowGeometry WaitUntilCovering(const std::string& window, int width = ScreenWidth,
                                     int height = ScreenHeight);
    WindowGeometry WaitUntilCovering(const std::string& window, const Strip& area);
    // Screenshots until `fault` finds nothing wrong with one, or the deadline passes.
    Look WaitForScreen(const std::function<std::string(const QImage&)>& fault);
    // The window covers the screen and the screen shows nothing but black outside the label
    // cells; a fatal failure otherwise. For the cases that act on a window that is up.
    void ExpectCovering(const std::string& window);

    void ExpectEndsWithStatus(int status, const std::string& after);
    // Glyfon still runs and its picture changes twice over: it has gone on for more than a
    // tick since `after`.
    void ExpectAnimationGoesOn(const std::string& after);
};

// Names the two cases of a yes-or-no parameter.
inline auto CaseNames(const std::string& ifTrue, const std::string& ifFalse) {
    return
        [=](const ::testing::TestParamInfo<bool>& info) { return info.param ? ifTrue : ifFalse; };
}

// Faults of a screenshot of glyfon on the default screen: stray pixels, invalid glyph runs, a
// column without a glyph.
std::string ScreenFault(const QImage& screen);

} // namespace e2e
