// The real glyfon on a private X display: what it shows, from screenshots, and how it ends, from
// its exit status.
#include "ScreenReading.h"
#include "XSession.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

namespace e2e {
namespace {

constexpr milliseconds EndDeadline{10000};
constexpr milliseconds CoverDeadline{10000};
// Long enough for several ticks of every column (one per 250 ms).
constexpr milliseconds AnimationTime{3000};
constexpr milliseconds Settle{1000};

void pause(milliseconds time) {
    std::this_thread::sleep_for(time);
}

bool coversScreen(const WindowGeometry& g) {
    return g.x == 0 && g.y == 0 && g.width == ScreenWidth && g.height == ScreenHeight;
}

std::string describe(const WindowGeometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) +
           "+" + std::to_string(g.y) + (g.viewable ? "" : " (not viewable)");
}

bool insideAnyColumn(int x, int y) {
    for (const ColumnPlacement& column : DesignColumns)
        if (ColumnRect(column).Contains(x, y)) return true;
    return false;
}

std::set<std::pair<int, int>> headPositions(const ScreenReading& reading) {
    std::set<std::pair<int, int>> heads;
    for (std::size_t c = 0; c < reading.columns.size(); ++c)
        for (int head : reading.columns[c].heads)
            heads.insert({static_cast<int>(c), head});
    return heads;
}

const ColumnPlacement& column(const std::string& name) {
    for (const ColumnPlacement& placement : DesignColumns)
        if (name == placement.name) return placement;
    throw std::runtime_error("no column " + name);
}

// Whether an X server answers on display `number`, on its abstract or its path socket.
bool displayServed(int number) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    for (bool abstract : {true, false}) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return true;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::copy(path.begin(), path.end(), address.sun_path + (abstract ? 1 : 0));
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() +
                                                   (abstract ? 1 : 0));
        const bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
        close(fd);
        if (answered) return true;
    }
    return std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock");
}

class Glyfon : public XSession {
protected:
    // Xvfb, openbox when wanted, and glyfon showing its window.
    std::string StartDesktop(bool withWindowManager = true) {
        StartServer();
        if (HasFatalFailure()) return {};
        if (withWindowManager) StartWindowManager();
        if (HasFatalFailure()) return {};
        StartGlyfon();
        return WaitForWindow();
    }

    // The window's geometry once it covers the screen, or the last one seen at the deadline.
    WindowGeometry WaitUntilCovering(const std::string& window) {
        const auto deadline = Clock::now() + CoverDeadline;
        WindowGeometry geometry = Geometry(window);
        while (!(coversScreen(geometry) && geometry.viewable) && Clock::now() < deadline) {
            pause(milliseconds(100));
            geometry = Geometry(window);
        }
        return geometry;
    }

    void ExpectEndsWithStatus(int status, const std::string& after) {
        const auto ended = WaitForGlyfonEnd(EndDeadline);
        ASSERT_TRUE(ended) << "glyfon still runs " << EndDeadline.count() << " ms after " << after;
        EXPECT_TRUE(ended->Exited() && ended->Code() == status)
            << "after " << after << ": " << ended->Describe() << "\n"
            << GlyfonStderr();
    }

    void ExpectValidScreen(const QImage& screen, const std::string& when) {
        ASSERT_EQ(screen.size(), QSize(ScreenWidth, ScreenHeight)) << when;
        const ScreenReading reading = ReadScreen(screen);
        EXPECT_TRUE(reading.faults.empty()) << when << ":\n" << Summary(reading.faults);
    }
};

// The window is the whole screen, without a frame, on black. The bare screen is Xvfb's
// patterned root, so black everywhere outside the labels shows the window covers it.
TEST_F(Glyfon, WindowCoversTheScreenFramelessOnBlack) {
    StartServer();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(StrayPixelFault(Screenshot()).empty()) << "the bare screen is already black";
    StartWindowManager();
    ASSERT_FALSE(HasFatalFailure());
    StartGlyfon();
    const std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty());

    const WindowGeometry geometry = WaitUntilCovering(window);
    EXPECT_TRUE(coversScreen(geometry) && geometry.viewable) << describe(geometry);
    if (!geometry.frameExtents.empty()) {
        EXPECT_EQ(geometry.frameExtents, "0, 0, 0, 0");
    }
    if (geometry.parent != "root") {
        const WindowGeometry frame = Geometry(geometry.parent);
        EXPECT_TRUE(coversScreen(frame)) << "openbox's frame is " << describe(frame);
    }
    pause(Settle);
    const std::string stray = StrayPixelFault(Screenshot());
    EXPECT_TRUE(stray.empty()) << stray;
}

// A left click on the background ends the program with status 0, wherever it lands.
struct ScreenPoint {
    const char* where;
    int x, y;
};
void PrintTo(const ScreenPoint& point, std::ostream* out) {
    *out << point.where << " (" << point.x << "," << point.y << ")";
}
class BackgroundClick : public Glyfon, public ::testing::WithParamInterface<ScreenPoint> {};

TEST_P(BackgroundClick, EndsWithStatusZero) {
    const ScreenPoint point = GetParam();
    ASSERT_FALSE(insideAnyColumn(point.x, point.y)) << "the case's point lies on a column";
    ASSERT_FALSE(StartDesktop().empty());
    pause(Settle);
    Click(point.x, point.y);
    ExpectEndsWithStatus(0, std::string("a click ") + point.where);
}

INSTANTIATE_TEST_SUITE_P(
    Points, BackgroundClick,
    ::testing::Values(ScreenPoint{"in the top left corner", 5, 5},
                      // between ctlGlyfon1 (x 40..64) and ctlGlyfon9 (x 88..112)
                      ScreenPoint{"between two columns", 76, 300},
                      // just right of ctlGlyfon2's box (x 160..192)
                      ScreenPoint{"next to a column", 193, 100},
                      ScreenPoint{"in the bottom right corner", ScreenWidth - 3, ScreenHeight - 3}),
    [](const auto& testCase) { return "Case" + std::to_string(testCase.index); });

// Clicks on a column, wherever on it, and key presses are not clicks on the background; a
// background click afterwards still ends it, so those events did reach the window.
TEST_F(Glyfon, ColumnClicksAndKeysLeaveItRunning) {
    ASSERT_FALSE(StartDesktop().empty());
    const PixelRect one = ColumnRect(column("ctlGlyfon1"));
    const PixelRect two = ColumnRect(column("ctlGlyfon2"));
    const PixelRect ten = ColumnRect(column("ctlGlyfon10"));
    const PixelRect tenLast = LabelCell(column("ctlGlyfon10"), LastLabelIndex(4335));
    struct ColumnPoint {
        const char* where;
        int x, y;
    };
    const ColumnPoint clicks[] = {
        {"on a label of ctlGlyfon1", one.x + 8, one.y + 2 * 16 + 8},
        {"right of ctlGlyfon2's labels (495 twips wide)", two.x + 25, two.y + 100},
        {"right of ctlGlyfon1's labels (375 twips wide)", one.x + 21, one.y + 40},
        {"below ctlGlyfon10's last label", ten.x + 8, tenLast.y + tenLast.height + 2},
    };
    ASSERT_LT(tenLast.y + tenLast.height + 2, ten.y + ten.height);
    for (const ColumnPoint& click : clicks) {
        Click(click.x, click.y);
        pause(Settle);
        EXPECT_TRUE(GlyfonRunning()) << "a click " << click.where << " ended it";
    }
    for (const char* keys : {"a", "Escape", "Return", "space"}) {
        Key(keys);
        pause(Settle);
        EXPECT_TRUE(GlyfonRunning()) << "the key " << keys << " ended it";
    }
    Click(5, 5);
    ExpectEndsWithStatus(0, "the background click after the others");
}

// A window-manager close: openbox asks the window to close, here on a taskbar's request (the
// alt+F4 binding does the same). One request is enough.
TEST_F(Glyfon, WindowManagerCloseEndsWithStatusZero) {
    const std::string window = StartDesktop();
    ASSERT_FALSE(window.empty());
    pause(Settle);
    ASSERT_TRUE(RequestClose(window));
    ExpectEndsWithStatus(0, "openbox closed the window");
}

// Without a display to show its window on it says so in one line and exits 1, no crash.
class NoDisplay : public Glyfon, public ::testing::WithParamInterface<bool> {};

TEST_P(NoDisplay, OneLineAndStatusOne) {
    const bool displaySet = GetParam();
    std::string display;
    if (displaySet) {
        int number = 999;
        while (number < 1100 && displayServed(number))
            ++number;
        ASSERT_LT(number, 1100) << "no free display number to point at";
        display = ":" + std::to_string(number);
    }
    StartGlyfon(display);
    const auto ended = WaitForGlyfonEnd(EndDeadline);
    ASSERT_TRUE(ended) << "glyfon still runs without a display";
    EXPECT_TRUE(ended->Exited() && ended->Code() == 1) << ended->Describe();
    EXPECT_EQ(GlyfonStderr(), "glyfon: cannot open a display\n");
}

INSTANTIATE_TEST_SUITE_P(Displays, NoDisplay, ::testing::Values(false, true),
                         [](const auto& testCase) {
                             return testCase.param ? std::string("UnservedDisplay")
                                                   : std::string("DisplayUnset");
                         });

// Several seconds of animation: the screen shows valid glyph runs in every column, a later
// screen shows them moved on, and a background click still ends it cleanly. In the sanitizer
// build the fixture also finds no sanitizer report on its standard error.
TEST_F(Glyfon, TrailsAreValidAndMoveThenBackgroundClickEndsIt) {
    ASSERT_FALSE(StartDesktop().empty());
    pause(AnimationTime);
    const QImage first = Screenshot();
    ExpectValidScreen(first, "after 3 s");
    pause(milliseconds(1500));
    const QImage second = Screenshot();
    ExpectValidScreen(second, "1.5 s later");
    const ScreenReading before = ReadScreen(first);
    const ScreenReading after = ReadScreen(second);
    EXPECT_NE(headPositions(before), headPositions(after)) << "the heads did not move";
    for (std::size_t c = 0; c < before.columns.size(); ++c)
        EXPECT_FALSE(before.columns[c].heads.empty()) << DesignColumns[c].name << " shows no glyph";
    Click(5, 5);
    ExpectEndsWithStatus(0, "several seconds of animation and a background click");
}

// The display going away ends it promptly with a failure status, not by a signal.
TEST_F(Glyfon, DisplayGoingAwayEndsWithFailureNotSignal) {
    ExpectDisplayLoss();
    ASSERT_FALSE(StartDesktop().empty());
    pause(Settle);
    StopServer();
    const auto ended = WaitForGlyfonEnd(milliseconds(8000));
    ASSERT_TRUE(ended) << "glyfon still runs 8 s after its display went away";
    EXPECT_TRUE(ended->Exited() && ended->Code() != 0) << ended->Describe() << "\n"
                                                       << GlyfonStderr();
}

// Whether a window manager comes, goes or never was, the window covers the screen and the
// columns keep moving inside their cells.
class WindowManagerChange : public Glyfon, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowManagerChange, StillCoversAndAnimates) {
    const bool replaced = GetParam();
    const std::string window = StartDesktop(replaced);
    ASSERT_FALSE(window.empty());
    if (replaced) {
        pause(Settle);
        StartWindowManager();
        ASSERT_FALSE(HasFatalFailure());
    }
    const WindowGeometry geometry = WaitUntilCovering(window);
    EXPECT_TRUE(coversScreen(geometry) && geometry.viewable) << describe(geometry);
    pause(Settle);
    const QImage first = Screenshot();
    pause(Settle);
    const QImage second = Screenshot();
    ExpectValidScreen(first, "first screen");
    ExpectValidScreen(second, "second screen");
    EXPECT_NE(first, second) << "nothing moved in a second";
    EXPECT_TRUE(GlyfonRunning());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowManagerChange, ::testing::Values(true, false),
                         [](const auto& testCase) {
                             return testCase.param ? std::string("OpenboxReplaced")
                                                   : std::string("NoWindowManager");
                         });

} // namespace
} // namespace e2e
