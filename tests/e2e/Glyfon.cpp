/*
 * Brings up a server, an optional window manager and the program, then judges the program from
 * outside by its window's geometry, screenshots and exit status. The waits poll until a condition
 * holds or a deadline passes and hand back the last thing seen, so a timeout shows only in that
 * value, which the Expect methods then assert on. Faults travel as strings, and an empty one means
 * that nothing is wrong.
 */
#include "Glyfon.h"

#include <thread>

namespace e2e {
namespace {

constexpr milliseconds EndDeadline{10000};
constexpr milliseconds CoverDeadline{15000};
constexpr milliseconds ScreenDeadline{15000};
constexpr milliseconds LookPeriod{100};

} // namespace

bool CoversScreen(const WindowGeometry& g, int width, int height) {
    return Covers(g, {0, 0, width, height});
}

// An exact match, not containment: a window one pixel larger than the area does not cover it.
// Whether it is viewable is left to the callers.
bool Covers(const WindowGeometry& g, const Strip& area) {
    return g.x == area.x && g.y == area.y && g.width == area.width && g.height == area.height;
}

// The sign is always written, so x = -5 and y = 0 give "1280x1024+-5+0" for a window of 1280 by
// 1024.
std::string Describe(const WindowGeometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) +
           "+" + std::to_string(g.y) + (g.viewable ? "" : " (not viewable)");
}

std::string ScreenFault(const QImage& screen) {
    if (screen.size() != QSize(ScreenWidth, ScreenHeight)) return "a screenshot of another size";
    const ScreenReading reading = ReadScreen(screen);
    if (!reading.faults.empty()) return Summary(reading.faults);
    return {};
}

std::string Glyfon::StartDesktop(bool withWindowManager, WindowManager manager,
                                 const ServerOptions& server) {
    StartServer(server);
    // A fatal assertion leaves only the helper it fails in, so without this check the later steps
    // would run with no server.
    if (HasFatalFailure()) return {};
    if (withWindowManager) StartWindowManager(manager);
    if (HasFatalFailure()) return {};
    StartGlyfon();
    return WaitForWindow();
}

WindowGeometry Glyfon::WaitUntilCovering(const std::string& window, int width, int height) {
    return WaitUntilCovering(window, {0, 0, width, height});
}

WindowGeometry Glyfon::WaitUntilCovering(const std::string& window, const Strip& area) {
    const auto deadline = Clock::now() + CoverDeadline;
    WindowGeometry geometry = Geometry(window);
    while (!(Covers(geometry, area) && geometry.viewable) && Clock::now() < deadline) {
        std::this_thread::sleep_for(LookPeriod);
        geometry = Geometry(window);
    }
    return geometry;
}

Look Glyfon::WaitForScreen(const std::function<std::string(const QImage&)>& fault) {
    const auto deadline = Clock::now() + ScreenDeadline;
    Look look;
    do {
        look.screen = Screenshot();
        look.fault = look.screen.isNull() ? "no screenshot" : fault(look.screen);
        // Any failure already recorded in the test ends the wait after one look, with the fault
        // still set.
        if (look.fault.empty() || HasFailure()) break;
        std::this_thread::sleep_for(LookPeriod);
    } while (Clock::now() < deadline);
    return look;
}

void Glyfon::ExpectCovering(const std::string& window) {
    const WindowGeometry geometry = WaitUntilCovering(window);
    ASSERT_TRUE(CoversScreen(geometry) && geometry.viewable) << Describe(geometry);
    const Look look = WaitForScreen(StrayPixelFault);
    ASSERT_TRUE(look.fault.empty()) << look.fault;
}

void Glyfon::ExpectEndsWithStatus(int status, const std::string& after) {
    const auto ended = WaitForGlyfonEnd(EndDeadline);
    // Must be fatal, as the next check dereferences the status.
    ASSERT_TRUE(ended) << "glyfon still runs " << EndDeadline.count() << " ms after " << after;
    EXPECT_TRUE(ended->Exited() && ended->Code() == status)
        << "after " << after << ": " << ended->Describe() << "\n"
        << GlyfonStderr();
}

void Glyfon::ExpectAnimationGoesOn(const std::string& after) {
    QImage last = Screenshot();
    int changes = 0;
    const auto deadline = Clock::now() + ScreenDeadline;
    // Two changes are wanted, since a single one could be the last frame before a standstill.
    while (changes < 2 && GlyfonRunning() && Clock::now() < deadline && !last.isNull()) {
        std::this_thread::sleep_for(LookPeriod);
        QImage now = Screenshot();
        if (now != last) ++changes;
        last = std::move(now);
    }
    // The streamed operands are evaluated only on failure, when the program has ended and has a
    // status to describe.
    ASSERT_TRUE(GlyfonRunning()) << "glyfon ended after " << after << ": "
                                 << WaitForGlyfonEnd(milliseconds(0))->Describe() << "\n"
                                 << GlyfonStderr();
    EXPECT_EQ(changes, 2) << "the picture stood still after " << after;
}

} // namespace e2e
