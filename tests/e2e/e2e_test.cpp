// The real glyfon on a private X display: what it shows, from screenshots, and how it ends, from
// its exit status.
#include "Glyfon.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <set>

namespace e2e {
namespace {

// Long enough for many ticks of every column (one per 250 ms).
constexpr milliseconds AnimationDeadline{15000};

bool insideAnyColumn(int x, int y) {
    for (const ColumnPlacement& column : DesignColumns)
        if (ColumnRect(column).contains(x, y)) return true;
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
    const std::string window = StartDesktop();
    ASSERT_FALSE(window.empty());
    ExpectCovering(window);
    ASSERT_FALSE(HasFatalFailure());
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

// Clicks on a column, wherever on it, and key presses are not clicks on the background: after
// each the animation goes on; a background click afterwards still ends it, so those events did
// reach the window.
TEST_F(Glyfon, ColumnClicksAndKeysLeaveItRunning) {
    const std::string window = StartDesktop();
    ASSERT_FALSE(window.empty());
    ExpectCovering(window);
    ASSERT_FALSE(HasFatalFailure());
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
        ExpectAnimationGoesOn(std::string("a click ") + click.where);
        ASSERT_FALSE(HasFatalFailure());
    }
    for (const char* keys : {"a", "Escape", "Return", "space"}) {
        Key(keys);
        ExpectAnimationGoesOn(std::string("the key ") + keys);
        ASSERT_FALSE(HasFatalFailure());
    }
    Click(5, 5);
    ExpectEndsWithStatus(0, "the background click after the others");
}

// Without a display to show its window on it says so in one line and exits 1, no crash; where
// the environment asks for a platform the toolkit lacks, or names a Wayland display that
// libwayland cannot look for, the line says so.
struct NoDisplayCase {
    const char* name;
    bool unservedDisplay;           // DISPLAY names a display nothing serves, else it is unset
    std::vector<std::string> extra; // further variables
    const char* message;            // the whole of what it says, as a regular expression
};

void PrintTo(const NoDisplayCase& given, std::ostream* out) {
    *out << given.name;
}

class NoDisplay : public Glyfon, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(NoDisplay, OneLineAndStatusOne) {
    const NoDisplayCase& given = GetParam();
    std::string display;
    if (given.unservedDisplay) {
        int number = 999;
        while (number < 1100 && displayServed(number))
            ++number;
        ASSERT_LT(number, 1100) << "no free display number to point at";
        display = ":" + std::to_string(number);
    }
    StartGlyfon(display, given.extra);
    ExpectEndsWithStatus(1, "starting without a display");
    const std::string said = GlyfonStderr();
    EXPECT_TRUE(std::regex_match(said, std::regex(given.message))) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Displays, NoDisplay,
    ::testing::Values(NoDisplayCase{"DisplayUnset", false, {}, "glyfon: cannot open a display\n"},
                      NoDisplayCase{"UnservedDisplay", true, {}, "glyfon: cannot open a display\n"},
                      NoDisplayCase{"UnservedWayland",
                                    false,
                                    {"QT_QPA_PLATFORM=wayland"},
                                    "glyfon: cannot open a display\n"},
                      NoDisplayCase{"PlatformMissing",
                                    true,
                                    {"QT_QPA_PLATFORM=nosuchplatform"},
                                    "glyfon: cannot open a display: the toolkit has no platform "
                                    "\"nosuchplatform\"\n"},
                      // libwayland's words, which its versions put in their own way.
                      NoDisplayCase{
                          "WaylandWithoutRuntimeDirectory",
                          false,
                          {"WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR="},
                          "glyfon: cannot open a display: [^\n]*XDG_RUNTIME_DIR[^\n]*\n"}),
    [](const ::testing::TestParamInfo<NoDisplayCase>& testCase) { return testCase.param.name; });

// The program takes no command line: the toolkit's own options, given to it, change nothing. It
// shows on the display of its environment, not offscreen or on another, and reads from left to
// right as ever.
TEST_F(Glyfon, ItsCommandLineIsNotRead) {
    StartServer();
    ASSERT_FALSE(HasFatalFailure());
    StartGlyfon(DisplayName(), {}, {"-platform", "offscreen", "-display", ":9999", "-reverse"});
    const std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty());
    ExpectCovering(window);
    ASSERT_FALSE(HasFatalFailure());
    Click(5, 5);
    ExpectEndsWithStatus(0, "a background click");
}

// Valid glyph runs in every column, a later screen with the heads moved on, and a background
// click still ends it cleanly, with nothing on its standard error. On a screen of 24-bit colour
// the window is drawn from pictures the X server keeps; at 30 bits (ten a channel), 16 and 15 the
// server's pixels are laid out otherwise and the toolkit's own drawing shows the window. At 16 and
// 15 bits every colour is rounded to five or six bits a channel, so the shades of the runs are not
// checked there: only the black outside the cells and a glyph in every column.
struct DepthCase {
    int depth;
    bool exactColours;
};

void PrintTo(const DepthCase& depthCase, std::ostream* out) {
    *out << depthCase.depth << "-bit colour";
}

class ScreenDepth : public Glyfon, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(ScreenDepth, TrailsAreValidAndMoveThenBackgroundClickEndsIt) {
    ServerOptions server;
    server.depth = GetParam().depth;
    ASSERT_FALSE(StartDesktop(true, WindowManager::Openbox, server).empty());
    const bool exact = GetParam().exactColours;
    const auto everyColumnShows = [exact](const QImage& screen) -> std::string {
        if (std::string fault = exact ? ScreenFault(screen) : StrayPixelFault(screen);
            !fault.empty())
            return fault;
        const ScreenReading reading = ReadScreen(screen);
        for (std::size_t c = 0; c < reading.columns.size(); ++c)
            if (reading.columns[c].heads.empty())
                return std::string(DesignColumns[c].name) + " shows no glyph";
        return {};
    };
    const Look first = WaitForScreen(everyColumnShows);
    ASSERT_TRUE(first.fault.empty()) << first.fault;
    const auto heads = headPositions(ReadScreen(first.screen));
    const Look later = WaitForScreen([&](const QImage& screen) -> std::string {
        if (std::string fault = everyColumnShows(screen); !fault.empty()) return fault;
        return headPositions(ReadScreen(screen)) == heads ? "the heads did not move" : "";
    });
    EXPECT_TRUE(later.fault.empty()) << later.fault;
    Click(5, 5);
    ExpectEndsWithStatus(0, "several seconds of animation and a background click");
    EXPECT_EQ(GlyfonStderr(), "") << "a run with nothing wrong says nothing";
}

INSTANTIATE_TEST_SUITE_P(Depths, ScreenDepth,
                         ::testing::Values(DepthCase{24, true}, DepthCase{30, true},
                                           DepthCase{16, false}, DepthCase{15, false}),
                         [](const ::testing::TestParamInfo<DepthCase>& depthCase) {
                             return std::to_string(depthCase.param.depth) + "Bits";
                         });

// A run-time error on a display (in a program on glyfon's runtime whose window fails as it loads):
// its line on standard error at once, then a box titled "Glyfon" (what the box says is not read
// here), and status 1 once the box is dismissed, not before.
TEST_F(Glyfon, ARunTimeErrorIsShownInABoxThenEndsItWithStatus1) {
    StartServer();
    ASSERT_FALSE(HasFatalFailure());
    StartWindowManager();
    ASSERT_FALSE(HasFatalFailure());
    StartInGlyfonsPlace(FailingWindowPath(), {"error"});
    const std::string box = WaitForWindow();
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(GlyfonStderr(), "glyfon: run-time error: a failure for the test\n");
    ASSERT_TRUE(GlyfonRunning()) << "it ended with its box still shown";
    EXPECT_TRUE(X({"xdotool", "windowactivate", "--sync", box}).Succeeded());
    Key("Return");
    ExpectEndsWithStatus(1, "its box was dismissed");
}

// The display going away ends it promptly with one line of its own and status 1, never by a
// signal, with or without a window manager.
class DisplayGoingAway : public Glyfon, public ::testing::WithParamInterface<bool> {};

TEST_P(DisplayGoingAway, EndsWithOneLineAndStatusOne) {
    ExpectDisplayLoss();
    const std::string window = StartDesktop(GetParam());
    ASSERT_FALSE(window.empty());
    ExpectCovering(window);
    ASSERT_FALSE(HasFatalFailure());
    StopServer();
    ExpectEndsWithStatus(1, "its display went away");
    EXPECT_EQ(GlyfonStderr(), "glyfon: lost the display\n");
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, DisplayGoingAway, ::testing::Values(true, false),
                         CaseNames("Openbox", "NoWindowManager"));

// Whether a window manager comes, goes or never was, the window covers the screen and the
// columns keep moving inside their cells.
class WindowManagerChange : public Glyfon, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowManagerChange, StillCoversAndAnimates) {
    const bool replaced = GetParam();
    const std::string window = StartDesktop(replaced);
    ASSERT_FALSE(window.empty());
    if (replaced) {
        ExpectCovering(window);
        ASSERT_FALSE(HasFatalFailure());
        StartWindowManager();
        ASSERT_FALSE(HasFatalFailure());
    }
    const WindowGeometry geometry = WaitUntilCovering(window);
    EXPECT_TRUE(CoversScreen(geometry) && geometry.viewable) << Describe(geometry);
    const Look first = WaitForScreen(ScreenFault);
    ASSERT_TRUE(first.fault.empty()) << "first screen: " << first.fault;
    const Look second = WaitForScreen([&](const QImage& screen) -> std::string {
        if (std::string fault = ScreenFault(screen); !fault.empty()) return fault;
        return screen == first.screen ? "nothing moved" : "";
    });
    EXPECT_TRUE(second.fault.empty()) << "second screen: " << second.fault;
    EXPECT_TRUE(GlyfonRunning());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowManagerChange, ::testing::Values(true, false),
                         CaseNames("OpenboxReplaced", "NoWindowManager"));

} // namespace
} // namespace e2e
