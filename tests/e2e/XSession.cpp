/*
 * Runs each end-to-end case in a scratch directory against X servers of its own. SetUp checks the
 * tools and makes the directory; a server start then fills displayName_, which every later tool
 * run, window manager and probe connection reads, so a server has to come first. Window managers
 * and glyfon run as child processes logging into the scratch directory, and the waiting methods
 * poll them and the display until a condition holds, a child ends or a deadline passes. Input and
 * queries go through command-line tools, or straight through xcb where a round trip matters.
 * TearDown ends the children, clients before servers, and then judges glyfon's log.
 */
#include "XSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {
namespace {

// Generous: these machines are shared, and the sanitizer build starts slowly.
constexpr milliseconds ServerDeadline{20000};
constexpr milliseconds WindowManagerDeadline{20000};
constexpr milliseconds WindowDeadline{30000};
// Limits one tool run, not a whole wait: the loops that call X() look at their own deadline only
// between runs.
constexpr milliseconds ToolDeadline{20000};
// The pause between two looks at the display, so that waiting does not load the server with
// back-to-back queries.
constexpr milliseconds RetryPeriod{100};

// SetUp looks for all of these before any case runs, whichever ones the case needs. A tool newly
// used through X() or windowManagerCommand() belongs here too, or its absence shows only as an
// exception in the middle of a case.
const std::vector<std::string> RequiredTools = {
    "Xvfb",        "Xephyr", "openbox",  "fluxbox",          "icewm",   "i3",     "xfwm4",
    "xfce4-panel", "mutter", "kwin_x11", "dbus-run-session", "xdotool", "import", "xprop",
    "xwininfo",    "xrandr", "xrdb"};

// Throws instead of recording a failure, so callers can use the result directly as a command
// without checking for an empty path.
std::string toolPath(const std::string& name) {
    const std::string path = FindExecutable(name);
    if (path.empty()) throw std::runtime_error(name + " is missing: scripts/test installs it");
    return path;
}

// The sanitizer reports the cases look for in glyfon's standard error.
const char* const SanitizerMarks[] = {"AddressSanitizer", "LeakSanitizer",
                                      "UndefinedBehaviorSanitizer", "runtime error:"};

// The rest of the line after `label` in a tool's output, blanks trimmed; empty when absent.
std::string after(const std::string& text, const std::string& label) {
    const std::size_t start = text.find(label);
    if (start == std::string::npos) return {};
    // Only blanks are skipped, not newlines. With "Width: 800\n" and the label "Width:" this stops
    // at the 8 and the result is "800"; with nothing but blanks after the label it stops at the
    // newline, and the result is empty rather than text of the next line.
    std::size_t from = text.find_first_not_of(' ', start + label.size());
    const std::size_t end = text.find('\n', start);
    if (from == std::string::npos || from > end) return {};
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// Gives -1 when the label is absent, has no number after it or has one too large for an int. A
// real -1, such as a window one pixel off the left edge, looks the same to the caller. Text after
// the digits is ignored, as stoi stops there.
int numberAfter(const std::string& text, const std::string& label) {
    const std::string value = after(text, label);
    try {
        return value.empty() ? -1 : std::stoi(value);
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace

const char* GlyfonPath() {
    return GLYFON_BINARY;
}
const char* FailingWindowPath() {
    return GLYFON_FAILING_WINDOW;
}
bool GlyfonSanitized() {
    return GLYFON_E2E_SANITIZED != 0;
}

// The ASSERT macros return from here at once and the case body is then skipped, but gtest still
// calls TearDown, which therefore has to cope with an empty scratchDir_ and children that never
// started.
void XSession::SetUp() {
    std::string missing;
    // Collects every missing tool before failing, so one run names them all, as in "Xephyr,
    // icewm".
    for (const std::string& tool : RequiredTools)
        if (FindExecutable(tool).empty()) missing += (missing.empty() ? "" : ", ") + tool;
    ASSERT_TRUE(missing.empty()) << "missing " << missing
                                 << ": the end-to-end tests need Xvfb, Xephyr, the window "
                                    "managers openbox, fluxbox, icewm and i3, xdotool, "
                                    "ImageMagick, x11-utils and x11-xserver-utils; run "
                                    "scripts/test, which installs them";
    ASSERT_EQ(access(GlyfonPath(), X_OK), 0) << "no glyfon binary at " << GlyfonPath();

    // mkdtemp replaces the six X's in place, so it needs a writable buffer; afterwards pattern
    // holds the name of the directory really made, unique to this case.
    std::string pattern = (std::filesystem::temp_directory_path() / "glyfon-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot make a scratch directory";
    scratchDir_ = pattern;
    std::filesystem::create_directory(scratchDir_ + "/home");
    std::filesystem::create_directory(scratchDir_ + "/runtime");
    // XDG_RUNTIME_DIR must be accessible to its owner alone, and programs may refuse or complain
    // about one that is open to others.
    std::filesystem::permissions(scratchDir_ + "/runtime", std::filesystem::perms::owner_all);
}

void XSession::TearDown() {
    // Asked before Stop, so that the answer does not depend on the state Stop leaves behind.
    const bool glyfonStarted = glyfon_.Started();
    // Clients go before the servers they are connected to, and the nested server before its host.
    // The other way round glyfon would lose its display during an ordinary teardown, and its exit
    // would no longer be the one the case is about.
    glyfon_.Stop();
    windowManager_.Stop();
    previousWindowManager_.Stop();
    server_.Stop();
    hostServer_.Stop();
    if (glyfonStarted && GlyfonSanitized()) {
        // Read only after glyfon has ended, because LeakSanitizer writes its report as the process
        // exits.
        const std::string errors = GlyfonStderr();
        for (const char* mark : SanitizerMarks)
            EXPECT_EQ(errors.find(mark), std::string::npos)
                << "glyfon's standard error holds a sanitizer report:\n"
                << errors;
    }
    // Comes after the sanitizer check, since a report found there counts as a failure too and
    // keeps the logs.
    if (!scratchDir_.empty() && !HasFailure())
        std::filesystem::remove_all(scratchDir_);
    else if (!scratchDir_.empty())
        std::cerr << "display " << displayName_ << "; logs and screenshots kept in " << scratchDir_
                  << '\n';
}

// Built anew on each call, so it follows the current displayName_. Nothing is taken over from the
// environment of the tests, which keeps a developer's own display and settings out of the case.
std::vector<std::string> XSession::toolEnvironment() const {
    return {"DISPLAY=" + displayName_, "HOME=" + scratchDir_ + "/home", "PATH=/usr/bin:/bin"};
}

// Expects at least the tool's name in argv. It is looked up to a full path first, and a failing
// tool is reported only through the result, so callers have to check Succeeded() where it matters.
CommandResult XSession::X(const std::vector<std::string>& argv) {
    std::vector<std::string> command = argv;
    command[0] = toolPath(command[0]);
    return RunCommand(command, toolEnvironment(), scratchDir_, ToolDeadline);
}

std::string XSession::startDisplayServer(std::vector<std::string> argv,
                                         std::vector<std::string> environment, ChildProcess& into,
                                         const std::string& log) {
    // The server picks a free display itself and writes its number once it accepts clients,
    // so cases running side by side never race for one.
    int ready[2];
    // O_CLOEXEC keeps both ends out of other programs started meanwhile; a stray copy of the write
    // end would hide the end of file that tells of a dead server.
    if (pipe2(ready, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for " << argv[0];
        return {};
    }
    argv[0] = toolPath(argv[0]);
    // The write end is handed over as the child's extra descriptor, the one that "-displayfd 3" in
    // the callers' commands names. A command without that option would wait here until the
    // deadline.
    into = ChildProcess(argv, {std::move(environment), "/dev/null", log, ready[1]});
    // The parent's copy must go before reading: while it is open, read() would never report end of
    // file, and a server that died at once would cost the full deadline.
    close(ready[1]);
    std::string number;
    const auto deadline = Clock::now() + ServerDeadline;
    // The number counts only once its newline is there, since a pipe may deliver it in pieces: "1"
    // and then "2\n" is display 12, not display 1.
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd readable{ready[0], POLLIN, 0};
        // Waits at most 100 ms at a time, so the deadline is looked at again even when the server
        // stays silent. An interrupted poll simply goes round once more.
        if (poll(&readable, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t count = read(ready[0], buffer, sizeof buffer);
        if (count <= 0) break; // the server ended without a display
        number.append(buffer, static_cast<std::size_t>(count));
    }
    close(ready[0]);
    // Reached both by a timeout and by a server that ended early. The failure is a non-fatal one
    // because FAIL() cannot be used in a function that returns a value; the callers turn the empty
    // result into a fatal one.
    if (number.find('\n') == std::string::npos) {
        ADD_FAILURE() << argv[0] << " did not start in time:\n" << ReadFile(log);
        return {};
    }
    // Turns "99\n" into ":99", the form DISPLAY takes.
    return ":" + number.substr(0, number.find('\n'));
}

// With the default options the screen argument becomes "800x600x24". A failure is fatal but
// returns only from this method, so a caller that goes on to use the display has to check
// HasFatalFailure() itself.
void XSession::StartServer(const ServerOptions& options) {
    std::vector<std::string> argv = {
        "Xvfb", "-displayfd", "3", "-screen", "0",
        std::to_string(options.width) + "x" + std::to_string(options.height) + "x" +
            std::to_string(options.depth),
        // no reset when the last client leaves, the patterned root of old
        "-nolisten", "tcp", "-noreset", "-retro"};
    argv.insert(argv.end(), options.extra.begin(), options.extra.end());
    displayName_ =
        startDisplayServer(argv, {"PATH=/usr/bin:/bin"}, server_, scratchDir_ + "/xvfb.log");
    if (displayName_.empty()) FAIL() << "no X server";
}

// Starts two servers, the host first, because Xephyr is itself a client and needs a display to
// draw on. Only the inner display goes into displayName_, so tools and glyfon never see the host.
void XSession::StartResizableServer(int width, int height) {
    const std::string host = startDisplayServer(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"},
        {"PATH=/usr/bin:/bin"}, hostServer_, scratchDir_ + "/xvfb-host.log");
    if (host.empty()) FAIL() << "no X server to nest Xephyr in";
    displayName_ = startDisplayServer({"Xephyr", "-displayfd", "3", "-screen",
                                       std::to_string(width) + "x" + std::to_string(height),
                                       "-resizeable", "-nolisten", "tcp", "-noreset", "-retro"},
                                      {"PATH=/usr/bin:/bin", "DISPLAY=" + host}, server_,
                                      scratchDir_ + "/xephyr.log");
    if (displayName_.empty()) FAIL() << "no Xephyr server";
}

// With RandRMonitors the primary head starts at x = 1280, with Xinerama at x = 0. OtherHead makes
// the opposite choice, so together the two always cover the 2560x1024 area without overlap; change
// them as a pair.
Strip PrimaryHead(Heads heads) {
    return {heads == Heads::RandRMonitors ? HeadWidth : 0, 0, HeadWidth, HeadHeight};
}

Strip OtherHead(Heads heads) {
    return {heads == Heads::RandRMonitors ? 0 : HeadWidth, 0, HeadWidth, HeadHeight};
}

void XSession::StartTwoHeadServer(Heads heads) {
    const std::string head = std::to_string(HeadWidth) + "x" + std::to_string(HeadHeight);
    const std::string both = std::to_string(2 * HeadWidth) + "x" + std::to_string(HeadHeight);
    // Here the heads are two real screens of the nested server, given by two -screen options, so
    // no xrandr setup follows. The host is 2560x1024 to have room for both side by side.
    if (heads == Heads::Xinerama) {
        const std::string host = startDisplayServer(
            {"Xvfb", "-displayfd", "3", "-screen", "0", both + "x24", "-nolisten", "tcp"},
            {"PATH=/usr/bin:/bin"}, hostServer_, scratchDir_ + "/xvfb-host.log");
        if (host.empty()) FAIL() << "no X server to nest Xephyr in";
        displayName_ = startDisplayServer(
            {"Xephyr", "-displayfd", "3", "-screen", head, "-screen", head, "+xinerama",
             "-nolisten", "tcp", "-noreset", "-retro"},
            {"PATH=/usr/bin:/bin", "DISPLAY=" + host}, server_, scratchDir_ + "/xephyr.log");
        if (displayName_.empty()) FAIL() << "no Xephyr server";
        return;
    }
    ServerOptions options;
    options.width = 2 * HeadWidth;
    options.height = HeadHeight;
    StartServer(options);
    // StartServer's FAIL() leaves only StartServer; without this check the xrandr calls would run
    // with no display and bury the real cause.
    if (HasFatalFailure()) return;
    // The monitor that holds the screen's one output is the primary one, as it is primary.
    const auto monitor = [](const Strip& at) {
        return std::to_string(at.width) + "/339x" + std::to_string(at.height) + "/271+" +
               std::to_string(at.x) + "+" + std::to_string(at.y);
    };
    // Builds xrandr's geometry, pixels/millimetres for each side and then the offset: the primary
    // monitor becomes "1280/339x1024/271+1280+0". The "screen" output goes to the first monitor
    // and the second is made with "none", as an output can belong to one monitor only.
    for (const auto& argv : std::vector<std::vector<std::string>>{
             {"xrandr", "--setmonitor", "primary", monitor(PrimaryHead(heads)), "screen"},
             {"xrandr", "--setmonitor", "other", monitor(OtherHead(heads)), "none"},
             {"xrandr", "--output", "screen", "--primary"}}) {
        const CommandResult set = X(argv);
        ASSERT_TRUE(set.Succeeded()) << "xrandr cannot make the monitors: " << set.err;
    }
    // Asks the server for what it really holds, so a case never runs on one wide monitor by
    // mistake.
    const CommandResult monitors = X({"xrandr", "--listmonitors"});
    ASSERT_NE(monitors.out.find("Monitors: 2"), std::string::npos) << monitors.out;
}

// The id of the window by which a running window manager announces itself on the root, or empty
// when the property is not set. StartWindowManager compares two such ids to tell a new manager
// from the old one.
std::string XSession::windowManagerCheck() {
    const CommandResult check = X({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
    return after(check.out, "window id # ");
}

const WindowManagerInfo& Info(WindowManager manager) {
    // Where each puts its panel on an 800x600 screen, as it starts with the settings below.
    static const WindowManagerInfo managers[] = {
        {"openbox", "openbox", {}},
        {"fluxbox", "fluxbox", {0, ScreenHeight - 20, ScreenWidth, 20}},
        {"icewm", "icewm", {0, ScreenHeight - 26, ScreenWidth, 26}},
        {"i3", "i3", {0, ScreenHeight - 20, ScreenWidth, 20}},
        {"xfwm4", "xfwm4", {0, 0, ScreenWidth, 26}},
        {"mutter", "mutter", {}},
        {"kwin", "kwin_x11", {}},
    };
    // The enumerator's value is the index, so the table must keep the order of WindowManager and
    // have an entry for each of its values.
    return managers[static_cast<int>(manager)];
}

// gtest finds this by its name and argument type, and so shows "icewm" instead of a bare value for
// a parameterized case.
void PrintTo(WindowManager manager, std::ostream* out) {
    *out << Info(manager).name;
}

// Also writes the settings files that the command relies on, so it needs the scratch home that
// SetUp made. The Xfwm4 and Mutter cases return a wrapped command directly and skip the common end
// of the function.
std::vector<std::string> XSession::windowManagerCommand(WindowManager manager) {
    const std::string home = scratchDir_ + "/home";
    std::vector<std::string> argv = {toolPath(Info(manager).program)};
    switch (manager) {
    case WindowManager::Openbox:
    case WindowManager::IceWM:
        break;
    case WindowManager::Fluxbox:
        // Its style would set a wallpaper through fbsetbg, which puts up an error window here.
        std::filesystem::create_directories(home + "/.fluxbox");
        std::ofstream(home + "/.fluxbox/init")
            << "session.styleOverlay: " << home << "/.fluxbox/overlay\n"
            << "session.screen0.toolbar.visible: true\n";
        std::ofstream(home + "/.fluxbox/overlay") << "background: none\n";
        break;
    case WindowManager::I3: {
        // Without a setting of its own it runs its first-start wizard; its bar is the panel.
        const std::string config = scratchDir_ + "/i3.config";
        std::ofstream(config) << "# i3 config file (v4)\n"
                              << "font pango:monospace 8\n"
                              << "bar {\n"
                              << "    status_command while :; do echo glyfon-test; sleep 60; done\n"
                              << "}\n";
        argv.insert(argv.end(), {"-c", config});
        break;
    }
    case WindowManager::Xfwm4:
        // Xfce's window manager and its panel (its top strip), on a session bus of their own.
        return {toolPath("dbus-run-session"), "--", toolPath("sh"), "-c",
                toolPath("xfwm4") + " & exec " + toolPath("xfce4-panel")};
    case WindowManager::Mutter:
        return {toolPath("dbus-run-session"), "--", argv[0], "--x11", "--replace"};
    case WindowManager::KWin:
        argv.push_back("--replace");
        break;
    }
    // Looks at windowManager_ as the running manager, so this has to be called before
    // StartWindowManager moves that process aside.
    if (manager == WindowManager::Openbox && windowManager_.Started()) argv.push_back("--replace");
    return argv;
}

// Waits in three stages under one shared deadline: a new check window with the old manager gone, a
// probe window that gets a frame, and a panel that is drawn. Each stage also stops as soon as the
// new process ends.
void XSession::StartWindowManager(WindowManager manager) {
    const WindowManagerInfo& info = Info(manager);
    // Must be read before the new manager starts. Otherwise a replaced manager's check window
    // could not be told from the new one's.
    const std::string before = windowManagerCheck();
    // The counter keeps logs apart when a case starts the same manager twice: openbox1.log, then
    // openbox2.log.
    const std::string log =
        scratchDir_ + "/" + info.name + std::to_string(++windowManagers_) + ".log";
    const std::vector<std::string> argv = windowManagerCommand(manager);
    // The old process is kept, not stopped: it should give way by itself to the new one, and the
    // first loop below waits for its end.
    previousWindowManager_ = std::move(windowManager_);
    windowManager_ = ChildProcess(argv, {toolEnvironment(), "/dev/null", log, -1});
    const auto deadline = Clock::now() + WindowManagerDeadline;
    const auto ended = [&] {
        if (const auto status = windowManager_.Poll())
            ADD_FAILURE() << info.name << " ended, " << status->Describe() << ":\n"
                          << ReadFile(log);
        // Any failure recorded in the case so far ends the wait, not only the manager's end, so a
        // failed screenshot in the panel loop does not repeat until the deadline.
        return HasFailure();
    };
    // It has put up its own check window, and a replaced one has gone.
    std::string now;
    while (Clock::now() < deadline) {
        now = windowManagerCheck();
        const bool oldGone = !previousWindowManager_.Started() || previousWindowManager_.Poll();
        if (!now.empty() && now != before && oldGone) break;
        if (ended()) return;
        std::this_thread::sleep_for(RetryPeriod);
    }
    // A window manager puts up its check window before it runs its event loop, and a window
    // mapped in between may never be managed: wait until it manages one mapped now.
    while (Clock::now() < deadline && !managesNewWindows(milliseconds(1000)))
        if (ended()) return;
    // Skipped for managers whose table entry has no panel, as their height is 0. It needs no
    // sleep, since each pass runs the import tool; each pass also leaves a numbered screenshot.
    while (info.panel.height > 0 && Clock::now() < deadline &&
           !PanelShows(Screenshot(), info.panel))
        if (ended()) return;
    // One check serves all three loops, since running out of time is the one way past them without
    // success.
    if (Clock::now() >= deadline)
        FAIL() << info.name << " did not take the screen in time (check window '" << now << "'):\n"
               << ReadFile(log);
}

// Maps a small window of its own and looks whether the window manager puts it in a frame.
bool XSession::managesNewWindows(milliseconds timeout) {
    xcb_connection_t* connection = xcb_connect(displayName_.c_str(), nullptr);
    bool managed = false;
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const xcb_window_t probe = xcb_generate_id(connection);
        // The window leaves override-redirect off, so its map request goes to the window manager,
        // if there is one. A window that bypassed the manager would keep the root as its parent
        // and prove nothing.
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection, probe);
        const auto deadline = Clock::now() + timeout;
        while (!managed && Clock::now() < deadline) {
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(connection, xcb_query_tree(connection, probe), nullptr);
            // A frame shows as a parent other than the root. No reply counts as not managed, and
            // the loop tries again until the timeout.
            managed = tree != nullptr && tree->parent != screen->root;
            std::free(tree);
            if (!managed) std::this_thread::sleep_for(RetryPeriod);
        }
        xcb_destroy_window(connection, probe);
        // The reply itself is of no interest: waiting for it makes sure the server has handled the
        // destroy request before the connection closes.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    // Called for a failed connection too, because xcb_connect returns an object to be released
    // even then.
    xcb_disconnect(connection);
    return managed;
}

// Counts pixels that are neither pure black nor pure white, and wants at least 20 so that a few
// stray ones do not pass for a panel. This relies on the black and white root that -retro gives. A
// null screenshot or an empty strip gives false.
bool XSession::PanelShows(const QImage& screen, const Strip& strip) {
    if (screen.isNull()) return false;
    int shaded = 0;
    for (int y = strip.y; y < strip.y + strip.height; ++y)
        for (int x = strip.x; x < strip.x + strip.width; ++x) {
            const QRgb pixel = screen.pixel(x, y);
            shaded += pixel != qRgb(0, 0, 0) && pixel != qRgb(255, 255, 255) ? 1 : 0;
        }
    return shaded >= 20;
}

// Waits for the server's end, so that what a case checks next happens after the display is gone.
// With a nested server the host keeps running until TearDown.
void XSession::StopServer() {
    server_.Signal(SIGTERM);
    server_.WaitFor(ServerDeadline);
}

void XSession::StartGlyfon(const std::string& display, const std::vector<std::string>& extra,
                           const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {GlyfonPath()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    start(command, display, extra);
}

void XSession::StartInGlyfonsPlace(const std::string& program,
                                   const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    start(command, displayName_, {});
}

void XSession::start(const std::vector<std::string>& command, const std::string& display,
                     const std::vector<std::string>& extra) {
    std::vector<std::string> environment = {"HOME=" + scratchDir_ + "/home",
                                            "XDG_RUNTIME_DIR=" + scratchDir_ + "/runtime",
                                            "PATH=/usr/bin:/bin"};
    if (!display.empty()) environment.push_back("DISPLAY=" + display);
    // An extra variable takes the place of one of the same name.
    for (const std::string& variable : extra) {
        // The name keeps its "=", so "HOME=" does not also match a variable such as "HOMEPAGE=x".
        // Every extra therefore has to contain one: an empty name would match the whole list.
        const std::string name = variable.substr(0, variable.find('=') + 1);
        std::erase_if(environment,
                      [&name](const std::string& set) { return set.starts_with(name); });
        environment.push_back(variable);
    }
    // The environment is built from nothing, so sanitizer options set for the test run have to be
    // copied in by hand. displayLossExpected_ is read here, which means ExpectDisplayLoss() has an
    // effect only when called before the start.
    if (GlyfonSanitized()) {
        // Leaks inside system libraries that glyfon does not own; see lsan.supp.
        const std::string suppressions =
            displayLossExpected_ ? GLYFON_E2E_SUPPRESSIONS_DISPLAY_LOSS : GLYFON_E2E_SUPPRESSIONS;
        environment.push_back("LSAN_OPTIONS=suppressions=" + suppressions +
                              ":print_suppressions=0");
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                environment.push_back(std::string(name) + "=" + value);
    }
    glyfon_ = ChildProcess(
        command, {environment, scratchDir_ + "/glyfon.out", scratchDir_ + "/glyfon.err", -1});
}

// Looks for the window first and for glyfon's end second, every 100 ms. The pattern is anchored,
// so a title that merely contains the name does not match; if several windows match, the first id
// listed is returned.
std::string XSession::WaitForWindow() {
    const auto deadline = Clock::now() + WindowDeadline;
    while (Clock::now() < deadline) {
        const CommandResult search =
            X({"xdotool", "search", "--onlyvisible", "--name", "^Glyfon$"});
        std::istringstream ids(search.out);
        std::string window;
        if (search.Succeeded() && ids >> window) return window;
        if (const auto ended = glyfon_.Poll()) {
            ADD_FAILURE() << "glyfon ended before showing its window, " << ended->Describe()
                          << ":\n"
                          << GlyfonStderr();
            return {};
        }
        std::this_thread::sleep_for(RetryPeriod);
    }
    ADD_FAILURE() << "no visible window named Glyfon in time; glyfon's errors:\n"
                  << GlyfonStderr() << "the windows:\n"
                  << X({"xwininfo", "-root", "-tree"}).out;
    return {};
}

std::optional<EndStatus> XSession::WaitForGlyfonEnd(milliseconds timeout) {
    return glyfon_.WaitFor(timeout);
}

// False both before a start and after the end, so a case that must tell a crash from a missing
// start needs WaitForGlyfonEnd.
bool XSession::GlyfonRunning() {
    return glyfon_.Started() && !glyfon_.Poll();
}

void XSession::SignalGlyfon(int signal) {
    glyfon_.Signal(signal);
}

std::string XSession::GlyfonStderr() const {
    return ReadFile(scratchDir_ + "/glyfon.err");
}

// Reads a window through three tool runs, so a window that moves meanwhile can give a mixed
// picture. Numbers that the tools do not print come back as -1, width and height included.
WindowGeometry XSession::Geometry(const std::string& window) {
    WindowGeometry geometry;
    const CommandResult info = X({"xwininfo", "-children", "-id", window});
    const CommandResult attributes = X({"xwininfo", "-id", window});
    geometry.x = numberAfter(attributes.out, "Absolute upper-left X:");
    geometry.y = numberAfter(attributes.out, "Absolute upper-left Y:");
    geometry.width = numberAfter(attributes.out, "Width:");
    geometry.height = numberAfter(attributes.out, "Height:");
    geometry.viewable = attributes.out.find("IsViewable") != std::string::npos;
    const std::string parent = after(info.out, "Parent window id:");
    // The line reads like "0x60000a (the root window) ..." for an unframed window, which gives
    // "root"; for a framed one the text up to the first blank is the frame's id.
    geometry.parent = parent.find("(the root window)") != std::string::npos
                          ? "root"
                          : parent.substr(0, parent.find(' '));
    // "_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0", or "...:  not found." when unset
    const CommandResult extents = X({"xprop", "-id", window, "_NET_FRAME_EXTENTS"});
    // The label " = " occurs only when the property is set, so "0, 0, 0, 0" and an empty string
    // stay distinct: extents of zero against none at all.
    geometry.frameExtents = after(extents.out, " = ");
    return geometry;
}

// Each call writes a new numbered file, so a failed case keeps the whole series. On failure it
// records a non-fatal failure and gives a null image, which callers must expect.
QImage XSession::Screenshot() {
    const std::string path = scratchDir_ + "/screen" + std::to_string(++screenshots_) + ".png";
    const CommandResult shot = X({"import", "-window", "root", "png:" + path});
    if (!shot.Succeeded()) {
        ADD_FAILURE() << "import could not take a screenshot: " << shot.err;
        return {};
    }
    QImage image(QString::fromStdString(path));
    if (image.isNull()) ADD_FAILURE() << "cannot read the screenshot " << path;
    // RGB32 makes every pixel opaque, so PanelShows can compare pixels exactly with qRgb values,
    // whose alpha is 255 as well.
    return image.convertToFormat(QImage::Format_RGB32);
}

// Coordinates are those of the whole screen, not of a window. Move and click go in one xdotool
// run, so no other tool call comes between them.
void XSession::Click(int x, int y) {
    const CommandResult click =
        X({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    EXPECT_TRUE(click.Succeeded()) << "xdotool could not click: " << click.err;
}

// True means the X server has handled the request, not that the window has closed; wait for that
// separately. The id has to be numeric.
bool XSession::RequestClose(const std::string& window) {
    xcb_connection_t* connection = xcb_connect(displayName_.c_str(), nullptr);
    bool sent = xcb_connection_has_error(connection) == 0;
    if (sent) {
        const char name[] = "_NET_CLOSE_WINDOW";
        // The length leaves out the closing zero byte, which is not part of an atom's name. The 0
        // lets the server create the atom if no client has used it yet.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        sent = atom != nullptr && screen != nullptr;
        if (sent) {
            xcb_client_message_event_t request{};
            request.response_type = XCB_CLIENT_MESSAGE;
            request.format = 32;
            // Base 0 accepts both the decimal ids from WaitForWindow and ids written with 0x, such
            // as Geometry's parent.
            request.window = static_cast<xcb_window_t>(std::stoul(window, nullptr, 0));
            request.type = atom->atom;
            request.data.data32[0] = XCB_CURRENT_TIME;
            request.data.data32[1] = 2; // from a pager or taskbar: a direct user request
            // Sent to the root with the substructure masks, because the window manager is the
            // client listening there; sent to the window itself, the message would go to glyfon
            // instead.
            xcb_send_event(connection, 0, screen->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&request));
            // A one-way request flushed just before the connection closes is now and then
            // dropped by a loaded server; a round trip after it means it has been handled.
            xcb_get_input_focus_reply_t* handled =
                xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
            sent = handled != nullptr;
            std::free(handled);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return sent;
}

// Names no window, so the keys go to whichever one has the focus; a case has to see to the focus
// first.
void XSession::Key(const std::string& keys) {
    const CommandResult key = X({"xdotool", "key", keys});
    EXPECT_TRUE(key.Succeeded()) << "xdotool could not press " << keys << ": " << key.err;
}

} // namespace e2e
