// The shipped window natively on a Wayland display: a headless compositor that this run starts,
// weston with its renderer and output scale from the command line (--renderer=pixman|gl,
// --scale=N), GNOME's mutter (--compositor=mutter, seen through --mutter-remote=PATH) or KDE's
// kwin (--compositor=kwin, seen through --kwin-screenshot=PATH) at a scale that may be
// fractional (--scale=F), and the toolkit's own scale factor over it (--qt-scale=F:
// QT_SCALE_FACTOR). Weston's pixman renderer keeps the buffer attached until the next one comes,
// so two buffers alternate and each paint must bring the other up to date; its GL renderer copies
// the buffer and lets it go at once, so one buffer is reused; mutter lets it go at once too,
// having copied only the damaged part, so on the one buffer the damage must name every pixel that
// changed; kwin gives a fractional scale as one, and the window draws its buffers at it. What the
// compositor shows, read with weston's screenshooter, mutter's screen cast or kwin's screenshot,
// must be the window's own full repaint of the same state after paints of every kind.
#include "ChildProcess.h"

#include "ColumnProbe.h"
#include "ShownWindow.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using e2e::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* Socket = "glyfon-canvas-test";

// Waits until `path` exists; throws saying what did not start, with its log, when `process` ends
// first or 20 s pass.
void waitForFile(const std::filesystem::path& path, e2e::ChildProcess& process,
                 const std::string& what, const std::filesystem::path& log) {
    const auto until = Clock::now() + seconds(20);
    while (!std::filesystem::exists(path)) {
        if (Clock::now() > until || process.Poll())
            throw std::runtime_error(what + " did not start: " + e2e::ReadFile(log.string()));
        QThread::msleep(50);
    }
}

// The compositor of the run, started before the toolkit connects to it.
struct Compositor {
    std::string name = "weston";
    std::string renderer = "pixman";
    double scale = 1;
    std::string mutterRemote;   // the tests' screen cast client for mutter
    std::string kwinScreenshot; // and screenshot client for kwin
    std::filesystem::path work;
    e2e::ChildProcess pipewire; // which carries mutter's screen cast
    e2e::ChildProcess server;   // weston, or mutter on a session bus of its own

    std::filesystem::path runtimeDir() const { return work / "runtime"; }
    // What the compositor's session runs with, and its clients besides: the system's programs
    // (its python3 with its modules, not one a user put first on the path).
    std::vector<std::string> sessionEnvironment() const {
        return {"XDG_RUNTIME_DIR=" + runtimeDir().string(), "HOME=" + work.string(),
                "PATH=/usr/bin:/bin"};
    }
    std::vector<std::string> environment() const {
        std::vector<std::string> client = sessionEnvironment();
        client.push_back(std::string("WAYLAND_DISPLAY=") + Socket);
        return client;
    }
    void start() {
        char pattern[] = "/tmp/glyfon-wayland-XXXXXX";
        work = mkdtemp(pattern);
        mkdir(runtimeDir().c_str(), 0700);
        std::filesystem::current_path(work);
        if (name == "mutter")
            startMutter();
        else if (name == "kwin")
            startKwin();
        else
            startWeston();
    }
    void startWeston() {
        // --debug lets the screenshooter take pictures; the desktop shell's panel lies under
        // the window, which covers the whole output.
        server =
            e2e::ChildProcess({e2e::FindExecutable("weston"), "--backend=headless-backend.so",
                               "--shell=desktop-shell.so", "--use-" + renderer, "--width=1024",
                               "--height=768", "--scale=" + std::to_string(static_cast<int>(scale)),
                               "--idle-time=0", std::string("--socket=") + Socket, "--debug"},
                              {environment(), "/dev/null", (work / "weston.log").string()});
        waitForFile(runtimeDir() / Socket, server, "weston", work / "weston.log");
    }
    void startMutter() {
        pipewire = e2e::ChildProcess(
            {e2e::FindExecutable("pipewire")},
            {sessionEnvironment(), "/dev/null", (work / "pipewire.log").string()});
        waitForFile(runtimeDir() / "pipewire-0", pipewire, "pipewire", work / "pipewire.log");
        // The session bus's address is written for the screen cast client before mutter starts.
        server = e2e::ChildProcess(
            {e2e::FindExecutable("dbus-run-session"), "--", "sh", "-c",
             R"(echo "$DBUS_SESSION_BUS_ADDRESS" >"$0/bus.new" && mv "$0/bus.new" "$0/bus" &&
                exec mutter --headless --wayland --no-x11 --virtual-monitor 1024x768 \
                    --wayland-display="$1")",
             work.string(), Socket},
            {sessionEnvironment(), "/dev/null", (work / "mutter.log").string()});
        waitForFile(work / "bus", server, "mutter", work / "mutter.log");
        waitForFile(runtimeDir() / Socket, server, "mutter", work / "mutter.log");
    }
    void startKwin() {
        // Its binary has a file capability, which a container without it refuses to run: the
        // copy run here has none. Its output is 1024x768 in its units, at the scale.
        const std::filesystem::path kwin = work / "kwin_wayland";
        std::filesystem::copy_file(e2e::FindExecutable("kwin_wayland"), kwin);
        std::vector<std::string> session = sessionEnvironment();
        session.emplace_back("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1");
        std::ostringstream scaled;
        scaled << scale;
        server = e2e::ChildProcess(
            {e2e::FindExecutable("dbus-run-session"), "--", "sh", "-c",
             R"(echo "$DBUS_SESSION_BUS_ADDRESS" >"$0/bus.new" && mv "$0/bus.new" "$0/bus" &&
                exec "$0/kwin_wayland" --virtual --no-lockscreen --no-global-shortcuts \
                    --no-kactivities --width 1024 --height 768 --scale "$2" --socket "$1")",
             work.string(), Socket, scaled.str()},
            {session, "/dev/null", (work / "kwin.log").string()});
        waitForFile(work / "bus", server, "kwin", work / "kwin.log");
        waitForFile(runtimeDir() / Socket, server, "kwin", work / "kwin.log");
    }
    ~Compositor() {
        server.Stop();
        pipewire.Stop();
        std::filesystem::current_path("/");
        if (!work.empty()) std::filesystem::remove_all(work);
    }

    // A screenshot of the whole output in its device pixels, or a null image.
    QImage screenshot() const {
        // weston's and mutter's clients write PNG, kwin's PPM.
        const auto isPicture = [](const std::filesystem::path& path) {
            return path.extension() == ".png" || path.extension() == ".ppm";
        };
        for (const auto& entry : std::filesystem::directory_iterator(work))
            if (isPicture(entry.path())) std::filesystem::remove(entry.path());
        const bool taken = name == "mutter" ? takeMutterScreenshot()
                           : name == "kwin" ? takeKwinScreenshot()
                                            : takeWestonScreenshot();
        if (!taken) return {};
        for (const auto& entry : std::filesystem::directory_iterator(work))
            if (isPicture(entry.path()))
                return QImage(QString::fromStdString(entry.path().string()))
                    .convertToFormat(QImage::Format_RGB32);
        return {};
    }
    // The screenshooter writes its picture into its working directory, the test's own: the run
    // works in `work`.
    bool takeWestonScreenshot() const {
        return e2e::RunCommand({e2e::FindExecutable("weston-screenshooter")}, environment(), work,
                               seconds(10))
            .Succeeded();
    }
    bool takeKwinScreenshot() const {
        return e2e::RunCommand({kwinScreenshot, sessionBus(), (work / "screen.ppm").string()},
                               sessionEnvironment(), work, seconds(30))
            .Succeeded();
    }
    // The address of the session bus that mutter or kwin runs on.
    std::string sessionBus() const {
        std::string bus = e2e::ReadFile((work / "bus").string());
        while (!bus.empty() && bus.back() == '\n')
            bus.pop_back();
        return bus;
    }
    bool takeMutterScreenshot() const {
        std::vector<std::string> session = sessionEnvironment();
        session.push_back("DBUS_SESSION_BUS_ADDRESS=" + sessionBus());
        const e2e::CommandResult taken =
            e2e::RunCommand({"/bin/sh", "-c", R"(echo "screenshot $1" | exec python3 "$0")",
                             mutterRemote, (work / "screen.png").string()},
                            session, work, seconds(60));
        return taken.Succeeded() && taken.out == "ready\nok\n";
    }
};

Compositor& compositor() {
    static Compositor running;
    return running;
}

// "N pixels differ, within (x, y, w x h)", or empty when the images are alike.
std::string difference(const QImage& shown, const QImage& expected) {
    if (shown.size() != expected.size())
        return "the screen is " + std::to_string(shown.width()) + "x" +
               std::to_string(shown.height()) + ", the window's repaint " +
               std::to_string(expected.width()) + "x" + std::to_string(expected.height());
    int count = 0;
    QRect where;
    for (int y = 0; y < shown.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x) {
            if ((a[x] & 0xFFFFFFU) == (b[x] & 0xFFFFFFU)) continue;
            ++count;
            where |= QRect(x, y, 1, 1);
        }
    }
    if (count == 0) return {};
    return std::to_string(count) + " pixels differ, within (" + std::to_string(where.x()) + ", " +
           std::to_string(where.y()) + ", " + std::to_string(where.width()) + "x" +
           std::to_string(where.height()) + ")";
}

// The shipped window shown as a program shows it, covering the output, its columns' timers
// stopped so that only the test ticks them.
struct WaylandWindow {
    WaylandWindow() {
        window.Load(); // every column's timer at 250 ms, on the test clock
        window.Show();
    }
    std::vector<ctlGlyfon*> columns() const {
        std::vector<ctlGlyfon*> all;
        for (platform::UserControl* control : window.Controls())
            all.push_back(&dynamic_cast<ctlGlyfon&>(*control));
        return all;
    }
    // Runs the loop until the window is shown over the whole output.
    bool waitUntilCovering() {
        const auto until = Clock::now() + seconds(20);
        while (Clock::now() < until) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            const QScreen* screen = top.screen();
            if (top.shown() && screen != nullptr && top.windowSize() == screen->size()) return true;
        }
        return false;
    }
    // Polls the compositor's screen until it shows the window's full repaint; says how it
    // differs at the deadline.
    std::string waitUntilScreenIsRepaint() {
        std::string differs = "no screenshot";
        const auto until = Clock::now() + seconds(20);
        while (Clock::now() < until) {
            QApplication::processEvents();
            const QImage shown = compositor().screenshot();
            if (!shown.isNull()) {
                differs = difference(shown, top.grab().convertToFormat(QImage::Format_RGB32));
                if (differs.empty()) return {};
            }
            QThread::msleep(100);
        }
        return differs;
    }
    TestClock clock;
    FixedDraws draws;
    frmGlyfon window;
    platform::WindowSurface& top = window.nativeSurface();
};

// Paints of each kind one after the other, each into whichever buffer the compositor gave back:
// ticks of all columns (a few changed labels each), labels changed through the runtime's own
// properties (captions, colours, a back colour, a move, a text of two characters and back, a
// label hidden and shown again, a blank label's back colour), and a paint of the whole window. A
// buffer writes only the glyphs' pixels where it knows the rest shows the same background: each
// change here breaks that knowledge one way.
TEST(WaylandCanvas, ScreenShowsTheWindowsFullRepaintAfterPaintsOfEveryKind) {
    WaylandWindow shown;
    ASSERT_TRUE(shown.waitUntilCovering()) << "the window never covered the output";
    // Not the toolkit's backing store, whose image would be held here.
    EXPECT_EQ(shown.top.shownImage(), nullptr);
    ASSERT_EQ(shown.waitUntilScreenIsRepaint(), "") << "after the first paint";

    for (int round = 0; round < 3; ++round) {
        for (int tick = 0; tick < 5; ++tick) {
            TestClock::Advance(std::chrono::milliseconds(250)); // a tick of every column
            QApplication::processEvents();                      // and its paint
        }
        ctlGlyfon& column = *shown.columns()[static_cast<std::size_t>(round)];
        for (int i = 0; i < 6; ++i) {
            platform::Label& label = LabelOf(column, i);
            label.Caption(std::string(1, static_cast<char>('A' + round + i)));
            label.ForeColor(i % 2 == 0 ? TrailHead : TrailDark);
            // A back colour fills the label's cell to its edges, and a moved label repaints
            // where it was as well.
            if (i == 1) label.BackColor(round % 2 == 0 ? TrailMid : TrailBright);
            if (i == 2) label.Left(label.Left() + 45 * (round + 1));
            QApplication::processEvents();
        }
        // In one column: drawn text, not a glyph's coverage, which the ticks then move down,
        // over drawn text and under glyphs; a label hidden, its place then showing the labels
        // behind it, and shown again.
        ctlGlyfon& other = *shown.columns()[3];
        if (round == 0) {
            LabelOf(other, 2).Caption("%&");
            LabelOf(other, 3).Caption("W@");
        }
        LabelOf(other, 5).Visible(round != 0);
        QApplication::processEvents();
        // One label changed in paint after paint, with another between: where two buffers
        // alternate, the other label's paint brings the first one's wide glyph over, and the
        // small glyphs after must not leave any of it.
        platform::Label& changed = LabelOf(other, 8);
        for (const char* caption : {".", ",", "W", "", ".", "-"}) {
            if (*caption == '\0')
                LabelOf(other, 10).Caption(std::string(1, static_cast<char>('a' + round)));
            else
                changed.Caption(caption);
            QApplication::processEvents();
        }
        // A label with no text, its back colour changed paint after paint: where two buffers
        // alternate, the one on the screen shows the same blank over another background.
        platform::Label& blank = LabelOf(other, 6);
        blank.Caption("");
        QApplication::processEvents();
        for (const platform::Color back : {TrailMid, TrailDark, TrailBlack}) {
            blank.BackColor(back);
            QApplication::processEvents();
        }
        if (round == 2) {
            shown.top.scheduleFullPaint();
            QApplication::processEvents();
        }
        EXPECT_EQ(shown.waitUntilScreenIsRepaint(), "") << "after round " << round;
    }
}

} // namespace

// In the sanitizer build: the toolkit's Wayland plugin leaves some of the display's objects (the
// compositor's proxy among them) allocated when the application ends. Leaks are traced through
// libraries built without frame pointers, so that its own are told apart from the program's.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6WaylandClient.so\n";
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    Compositor& running = compositor();
    // Listing the tests (as CTest does to find them) needs no compositor.
    const bool listing = GTEST_FLAG_GET(list_tests);
    const char* qtScale = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--compositor=")) running.name = argument.substr(13);
        if (argument.starts_with("--mutter-remote=")) running.mutterRemote = argument.substr(16);
        if (argument.starts_with("--renderer=")) running.renderer = argument.substr(11);
        if (argument.starts_with("--kwin-screenshot="))
            running.kwinScreenshot = argument.substr(18);
        if (argument.starts_with("--scale=")) running.scale = std::atof(argv[i] + 8);
        if (argument.starts_with("--qt-scale=")) qtScale = argv[i] + 11;
    }
    if (listing) return RUN_ALL_TESTS();
    try {
        running.start();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    setenv("XDG_RUNTIME_DIR", running.runtimeDir().c_str(), 1);
    setenv("WAYLAND_DISPLAY", Socket, 1);
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    unsetenv("DISPLAY");
    if (qtScale != nullptr)
        setenv("QT_SCALE_FACTOR", qtScale, 1);
    else
        unsetenv("QT_SCALE_FACTOR");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
