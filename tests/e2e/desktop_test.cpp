// The real glyfon on the desktops users have: window managers with panels and a tiling one,
// screens that change size or scale or show few colours, signals, and other clients acting on
// its window.
#include "Glyfon.h"

#include <signal.h>

#include <fstream>

namespace e2e {
namespace {

std::string managerName(const ::testing::TestParamInfo<WindowManager>& info) {
    std::string name = Info(info.param).name;
    name[0] = static_cast<char>(std::toupper(name[0]));
    return name;
}

// Whether the screen's panel shows as it did before glyfon, apart from its clock and meters:
// most of the strip's shaded pixels are back.
std::string panelFault(const QImage& screen, const QImage& before, const Strip& strip) {
    int shaded = 0;
    int back = 0;
    for (int y = strip.y; y < strip.y + strip.height; ++y)
        for (int x = strip.x; x < strip.x + strip.width; ++x) {
            const QRgb was = before.pixel(x, y);
            if (was == qRgb(0, 0, 0) || was == qRgb(255, 255, 255)) continue;
            ++shaded;
            back += screen.pixel(x, y) == was ? 1 : 0;
        }
    if (back * 2 > shaded) return {};
    return "the panel is hidden: " + std::to_string(back) + " of its " + std::to_string(shaded) +
           " shaded pixels show";
}

// The desktop entry's window class, by which a desktop on X11 finds the entry (its name and icon)
// for the window: the entry's file is named by the app id, not by the program.
std::string entryWindowClass() {
    std::ifstream entry(GLYFON_DESKTOP_ENTRY);
    const std::string key = "StartupWMClass=";
    for (std::string line; std::getline(entry, line);)
        if (line.starts_with(key)) return line.substr(key.size());
    return {};
}

// Under each window manager the window covers the whole screen, its panel too, without a
// frame; a click on the background ends it with status 0, and the panel shows again.
class UnderWindowManager : public Glyfon, public ::testing::WithParamInterface<WindowManager> {};

TEST_P(UnderWindowManager, CoversTheWholeScreenUntilABackgroundClick) {
    const WindowManagerInfo& manager = Info(GetParam());
    StartServer();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(StrayPixelFault(Screenshot()).empty()) << "the bare screen is already black";
    StartWindowManager(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    const QImage desktop = Screenshot();
    StartGlyfon();
    const std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty());

    const WindowGeometry geometry = WaitUntilCovering(window);
    EXPECT_TRUE(CoversScreen(geometry) && geometry.viewable) << Describe(geometry);
    if (!geometry.frameExtents.empty()) {
        EXPECT_EQ(geometry.frameExtents, "0, 0, 0, 0");
    }
    // WM_CLASS(STRING) = "instance", "class"
    const std::string windowClass = X({"xprop", "-id", window, "WM_CLASS"}).out;
    EXPECT_NE(windowClass.find(", \"" + entryWindowClass() + "\"\n"), std::string::npos)
        << "the desktop entry names the window class \"" << entryWindowClass()
        << "\"; the window has " << windowClass;
    if (geometry.parent != "root") {
        const WindowGeometry frame = Geometry(geometry.parent);
        EXPECT_TRUE(CoversScreen(frame)) << manager.name << "'s frame is " << Describe(frame);
    }
    const Look covered = WaitForScreen(StrayPixelFault);
    ASSERT_TRUE(covered.fault.empty()) << covered.fault;

    Click(5, 5);
    ExpectEndsWithStatus(0, std::string("a background click under ") + manager.name);
    if (manager.panel.height > 0) {
        const Look after = WaitForScreen(
            [&](const QImage& screen) { return panelFault(screen, desktop, manager.panel); });
        EXPECT_TRUE(after.fault.empty()) << after.fault;
    }
}

// The window manager's close (a taskbar's request) ends it with status 0.
TEST_P(UnderWindowManager, WindowManagerCloseEndsWithStatusZero) {
    const std::string window = StartDesktop(true, GetParam());
    ASSERT_FALSE(window.empty());
    ExpectCovering(window);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(RequestClose(window));
    ExpectEndsWithStatus(0, std::string(Info(GetParam()).name) + " closed the window");
}

INSTANTIATE_TEST_SUITE_P(Desktops, UnderWindowManager,
                         ::testing::Values(WindowManager::Openbox, WindowManager::Fluxbox,
                                           WindowManager::IceWM, WindowManager::I3,
                                           WindowManager::Xfwm4, WindowManager::Mutter,
                                           WindowManager::KWin),
                         managerName);

// Another client destroying the window (xdotool windowclose) ends the program with status 0,
// with or without a window manager.
class DestroyedWindow : public Glyfon, public ::testing::WithParamInterface<bool> {};

TEST_P(DestroyedWindow, EndsWithStatusZero) {
    const std::string window = StartDesktop(GetParam());
    ASSERT_FALSE(window.empty());
    ExpectCovering(window);
    ASSERT_FALSE(HasFatalFailure());
    const CommandResult destroy = X({"xdotool", "windowclose", window});
    ASSERT_TRUE(destroy.Succeeded()) << destroy.err;
    ExpectEndsWithStatus(0, "another client destroyed its window");
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, DestroyedWindow, ::testing::Values(true, false),
                         CaseNames("Openbox", "NoWindowManager"));

// SIGPIPE leaves it running; SIGTERM, SIGINT and SIGHUP end it as their defaults do.
class Signals : public Glyfon, public ::testing::WithParamInterface<int> {};

TEST_P(Signals, OnlyTheEndingOnesEndIt) {
    const int signal = GetParam();
    const std::string window = StartDesktop();
    ASSERT_FALSE(window.empty());
    ExpectCovering(window);
    ASSERT_FALSE(HasFatalFailure());
    SignalGlyfon(signal);
    if (signal == SIGPIPE) {
        ExpectAnimationGoesOn("SIGPIPE");
        ASSERT_FALSE(HasFatalFailure());
        Click(5, 5);
        ExpectEndsWithStatus(0, "SIGPIPE and a background click");
        return;
    }
    const auto ended = WaitForGlyfonEnd(milliseconds(10000));
    ASSERT_TRUE(ended) << "glyfon still runs after " << strsignal(signal);
    EXPECT_TRUE(ended->Signalled() && WTERMSIG(ended->raw) == signal) << ended->Describe();
}

INSTANTIATE_TEST_SUITE_P(Each, Signals, ::testing::Values(SIGPIPE, SIGTERM, SIGINT, SIGHUP),
                         [](const auto& testCase) {
                             return std::string(sigabbrev_np(testCase.param));
                         });

// The window follows the screen when xrandr changes its size: by itself without a window
// manager, and with one, which moves it too; its columns go on showing valid trails, and moving.
class ResizedScreen : public Glyfon, public ::testing::WithParamInterface<bool> {};

TEST_P(ResizedScreen, WindowFollowsTheScreen) {
    StartResizableServer(1024, 768);
    ASSERT_FALSE(HasFatalFailure());
    if (GetParam()) StartWindowManager();
    ASSERT_FALSE(HasFatalFailure());
    StartGlyfon();
    const std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty());
    WindowGeometry geometry = WaitUntilCovering(window, 1024, 768);
    ASSERT_TRUE(CoversScreen(geometry, 1024, 768) && geometry.viewable) << Describe(geometry);
    for (const auto& [width, height] : {std::pair{1600, 1200}, std::pair{800, 600}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const CommandResult change = X({"xrandr", "-s", size});
        ASSERT_TRUE(change.status && change.status->Exited()) << change.err;
        geometry = WaitUntilCovering(window, width, height);
        EXPECT_TRUE(CoversScreen(geometry, width, height) && geometry.viewable)
            << "on a screen of " << size << " the window is " << Describe(geometry);
        const Look look = WaitForScreen([&](const QImage& screen) -> std::string {
            if (screen.size() != QSize(width, height)) return "the screen is not " + size;
            if (std::string stray = StrayPixelFault(screen); !stray.empty()) return stray;
            return Summary(ReadScreen(screen).faults);
        });
        EXPECT_TRUE(look.fault.empty()) << "on a screen of " << size << ": " << look.fault;
        ASSERT_NO_FATAL_FAILURE(ExpectAnimationGoesOn("the screen became " + size));
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, ResizedScreen, ::testing::Values(true, false),
                         CaseNames("Openbox", "NoWindowManager"));

// With two heads the window covers the primary one, whole, and nothing of the other, with or
// without a window manager; a click on it still ends it.
struct TwoHeadCase {
    Heads heads;
    bool underOpenbox;
};
void PrintTo(const TwoHeadCase& c, std::ostream* out) {
    *out << (c.heads == Heads::Xinerama ? "Xinerama" : "RandR monitors")
         << (c.underOpenbox ? " under openbox" : "");
}

// Whether the other head shows the bare patterned root: a white pixel in every 8x8 block.
std::string otherHeadFault(const QImage& screen, const Strip& head) {
    for (int y = head.y; y < head.y + head.height; y += 8)
        for (int x = head.x; x < head.x + head.width; x += 8) {
            bool white = false;
            for (int dy = 0; dy < 8 && !white; ++dy)
                for (int dx = 0; dx < 8 && !white; ++dx)
                    white = screen.pixel(x + dx, y + dy) == qRgb(255, 255, 255);
            if (!white)
                return "the other head is covered at " + std::to_string(x) + "," +
                       std::to_string(y);
        }
    return {};
}

class TwoHeads : public Glyfon, public ::testing::WithParamInterface<TwoHeadCase> {};

TEST_P(TwoHeads, CoversThePrimaryHeadAlone) {
    const TwoHeadCase c = GetParam();
    StartTwoHeadServer(c.heads);
    ASSERT_FALSE(HasFatalFailure());
    if (c.underOpenbox) StartWindowManager();
    ASSERT_FALSE(HasFatalFailure());
    StartGlyfon();
    const std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty());
    const Strip primary = PrimaryHead(c.heads);
    const Strip other = OtherHead(c.heads);
    const WindowGeometry geometry = WaitUntilCovering(window, primary);
    EXPECT_TRUE(Covers(geometry, primary) && geometry.viewable)
        << "the primary head is " << primary.width << "x" << primary.height << "+" << primary.x
        << "+0; the window is " << Describe(geometry);
    const Look look = WaitForScreen([&](const QImage& screen) -> std::string {
        if (screen.size() != QSize(2 * HeadWidth, HeadHeight))
            return "a screenshot of another size";
        if (std::string fault = otherHeadFault(screen, other); !fault.empty()) return fault;
        return StrayPixelFault(screen.copy(primary.x, primary.y, primary.width, primary.height));
    });
    EXPECT_TRUE(look.fault.empty()) << look.fault;
    Click(primary.x + 5, 5);
    ExpectEndsWithStatus(0, "a background click on the primary head");
}

INSTANTIATE_TEST_SUITE_P(Heads, TwoHeads,
                         ::testing::Values(TwoHeadCase{Heads::Xinerama, true},
                                           TwoHeadCase{Heads::Xinerama, false},
                                           TwoHeadCase{Heads::RandRMonitors, true},
                                           TwoHeadCase{Heads::RandRMonitors, false}),
                         [](const auto& testCase) {
                             const TwoHeadCase& c = testCase.param;
                             return std::string(c.heads == Heads::Xinerama ? "Xinerama"
                                                                           : "RandRMonitors") +
                                    (c.underOpenbox ? "UnderOpenbox" : "NoWindowManager");
                         });

// At fractional scales the window covers the screen to the last device pixel, black there too:
// the toolkit's logical pixels would leave the last column out of the window where no window
// manager sizes it, and out of its paint where one does.
struct Scale {
    int width, height, dpi;
    bool underOpenbox = false;
};
void PrintTo(const Scale& scale, std::ostream* out) {
    *out << scale.width << "x" << scale.height << " at " << scale.dpi << " dpi"
         << (scale.underOpenbox ? " under openbox" : "");
}
class FractionalScale : public Glyfon, public ::testing::WithParamInterface<Scale> {};

TEST_P(FractionalScale, CoversTheScreenExactly) {
    const Scale scale = GetParam();
    ServerOptions options;
    options.width = scale.width;
    options.height = scale.height;
    StartServer(options);
    ASSERT_FALSE(HasFatalFailure());
    const std::string resources = ScratchDir() + "/resources";
    std::ofstream(resources) << "Xft.dpi: " << scale.dpi << "\n";
    ASSERT_TRUE(X({"xrdb", "-merge", resources}).Succeeded());
    if (scale.underOpenbox) StartWindowManager();
    ASSERT_FALSE(HasFatalFailure());
    StartGlyfon();
    const std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty());
    const WindowGeometry geometry = WaitUntilCovering(window, scale.width, scale.height);
    EXPECT_TRUE(CoversScreen(geometry, scale.width, scale.height) && geometry.viewable)
        << Describe(geometry);
    // No column reaches the right edge at these scales: the patterned root would show there.
    const Look look = WaitForScreen([&](const QImage& screen) -> std::string {
        if (screen.size() != QSize(scale.width, scale.height))
            return "a screenshot of another size";
        for (int y = 0; y < screen.height(); ++y)
            if (screen.pixel(screen.width() - 1, y) != qRgb(0, 0, 0))
                return "the right edge is not black at y " + std::to_string(y);
        return {};
    });
    EXPECT_TRUE(look.fault.empty()) << look.fault;
}

INSTANTIATE_TEST_SUITE_P(Scales, FractionalScale,
                         ::testing::Values(Scale{1366, 768, 240}, Scale{1280, 800, 168},
                                           Scale{2560, 1440, 288}, Scale{1366, 768, 240, true}),
                         [](const auto& testCase) {
                             const Scale& s = testCase.param;
                             return std::to_string(s.width) + "x" + std::to_string(s.height) +
                                    "At" + std::to_string(s.dpi) +
                                    (s.underOpenbox ? "UnderOpenbox" : "");
                         });

// On a screen of 8-bit colour, which cannot show the trail, one line and status 1 at start-up.
class EightBitScreen : public Glyfon, public ::testing::WithParamInterface<bool> {};

TEST_P(EightBitScreen, OneLineAndStatusOne) {
    const bool trueColor = GetParam();
    ServerOptions options;
    options.depth = 8;
    if (trueColor) options.extra = {"-cc", "4"};
    StartServer(options);
    ASSERT_FALSE(HasFatalFailure());
    StartGlyfon();
    ExpectEndsWithStatus(1, "starting on an 8-bit screen");
    EXPECT_EQ(GlyfonStderr(),
              "glyfon: the screen has 8-bit colour; it needs 15-bit colour or more\n");
}

INSTANTIATE_TEST_SUITE_P(Visuals, EightBitScreen, ::testing::Values(false, true),
                         CaseNames("TrueColor", "PseudoColor"));

// With no font at all every glyph would be drawn as nothing, a black screen that looks like a
// working program: one line and status 1 at start-up instead.
TEST_F(Glyfon, NoFontOneLineAndStatusOne) {
    StartServer();
    ASSERT_FALSE(HasFatalFailure());
    const std::string config = ScratchDir() + "/fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                             "<fontconfig><cachedir>"
                          << ScratchDir() << "/fontconfig</cachedir></fontconfig>\n";
    StartGlyfon(DisplayName(), {"FONTCONFIG_FILE=" + config});
    ExpectEndsWithStatus(1, "starting with no font");
    EXPECT_EQ(GlyfonStderr(),
              "glyfon: no font found to draw text with; install one (fonts-liberation)\n");
}

} // namespace
} // namespace e2e
