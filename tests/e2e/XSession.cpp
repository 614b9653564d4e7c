#include "XSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace e2e {
namespace {

// Generous: these machines are shared, and the sanitizer build starts slowly.
constexpr milliseconds ServerDeadline{20000};
constexpr milliseconds WindowManagerDeadline{20000};
constexpr milliseconds WindowDeadline{30000};
constexpr milliseconds ToolDeadline{20000};
constexpr milliseconds RetryPeriod{100};

const std::vector<std::string> RequiredTools = {"Xvfb",   "openbox", "xdotool",
                                                "import", "xprop",   "xwininfo"};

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
    std::size_t from = text.find_first_not_of(' ', start + label.size());
    const std::size_t end = text.find('\n', start);
    if (from == std::string::npos || from > end) return {};
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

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
bool GlyfonSanitized() {
    return GLYFON_E2E_SANITIZED != 0;
}

void XSession::SetUp() {
    std::string missing;
    for (const std::string& tool : RequiredTools)
        if (FindExecutable(tool).empty()) missing += (missing.empty() ? "" : ", ") + tool;
    ASSERT_TRUE(missing.empty()) << "missing " << missing
                                 << ": the end-to-end tests need Xvfb, openbox, xdotool, "
                                    "ImageMagick and x11-utils; run scripts/test, which installs "
                                    "them";
    ASSERT_EQ(access(GlyfonPath(), X_OK), 0) << "no glyfon binary at " << GlyfonPath();

    std::string pattern = (std::filesystem::temp_directory_path() / "glyfon-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot make a scratch directory";
    scratchDir_ = pattern;
    std::filesystem::create_directory(scratchDir_ + "/home");
    std::filesystem::create_directory(scratchDir_ + "/runtime");
    std::filesystem::permissions(scratchDir_ + "/runtime", std::filesystem::perms::owner_all);
}

void XSession::TearDown() {
    const bool glyfonStarted = glyfon_.Started();
    glyfon_.Stop();
    windowManager_.Stop();
    previousWindowManager_.Stop();
    server_.Stop();
    if (glyfonStarted && GlyfonSanitized()) {
        const std::string errors = GlyfonStderr();
        for (const char* mark : SanitizerMarks)
            EXPECT_EQ(errors.find(mark), std::string::npos)
                << "glyfon's standard error holds a sanitizer report:\n"
                << errors;
    }
    if (!scratchDir_.empty() && !HasFailure())
        std::filesystem::remove_all(scratchDir_);
    else if (!scratchDir_.empty())
        std::cerr << "display " << displayName_ << "; logs and screenshots kept in " << scratchDir_
                  << '\n';
}

std::vector<std::string> XSession::toolEnvironment() const {
    return {"DISPLAY=" + displayName_, "HOME=" + scratchDir_ + "/home", "PATH=/usr/bin:/bin"};
}

CommandResult XSession::X(const std::vector<std::string>& argv) {
    std::vector<std::string> command = argv;
    command[0] = toolPath(command[0]);
    return RunCommand(command, toolEnvironment(), scratchDir_, ToolDeadline);
}

void XSession::StartServer() {
    // Xvfb picks a free display itself and writes its number once it accepts clients, so
    // cases running side by side never race for one.
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    SpawnOptions options{{"PATH=/usr/bin:/bin"}, "/dev/null", scratchDir_ + "/xvfb.log", ready[1]};
    server_ =
        ChildProcess({toolPath("Xvfb"), "-displayfd", "3", "-screen", "0",
                      std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24",
                      // no reset when the last client leaves, the patterned root of old
                      "-nolisten", "tcp", "-noreset", "-retro"},
                     options);
    close(ready[1]);
    std::string number;
    const auto deadline = Clock::now() + ServerDeadline;
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd readable{ready[0], POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t count = read(ready[0], buffer, sizeof buffer);
        if (count <= 0) break; // Xvfb ended without a display
        number.append(buffer, static_cast<std::size_t>(count));
    }
    close(ready[0]);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start in time:\n"
                                                    << ReadFile(scratchDir_ + "/xvfb.log");
    displayName_ = ":" + number.substr(0, number.find('\n'));
}

std::string XSession::windowManagerCheck() {
    const CommandResult check = X({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
    return after(check.out, "window id # ");
}

void XSession::StartWindowManager() {
    const std::string before = windowManagerCheck();
    const std::string log = scratchDir_ + "/openbox" + std::to_string(++windowManagers_) + ".log";
    std::vector<std::string> argv = {toolPath("openbox")};
    if (windowManager_.Started()) argv.push_back("--replace");
    previousWindowManager_ = std::move(windowManager_);
    windowManager_ = ChildProcess(argv, {toolEnvironment(), "/dev/null", log, -1});
    // Managing: it has put up its own check window, and a replaced one has gone.
    const auto deadline = Clock::now() + WindowManagerDeadline;
    std::string now;
    while (Clock::now() < deadline) {
        now = windowManagerCheck();
        const bool oldGone = !previousWindowManager_.Started() || previousWindowManager_.Poll();
        if (!now.empty() && now != before && oldGone) break;
        if (const auto ended = windowManager_.Poll())
            FAIL() << "openbox ended, " << ended->Describe() << ":\n" << ReadFile(log);
        std::this_thread::sleep_for(RetryPeriod);
    }
    // openbox puts up its check window before it runs its event loop, and a window mapped in
    // between is never managed: wait until it answers requests, by switching the desktop there
    // and back.
    for (const char* desktop : {"1", "0"}) {
        while (Clock::now() < deadline && !switchDesktop(desktop)) {
            if (const auto ended = windowManager_.Poll())
                FAIL() << "openbox ended, " << ended->Describe() << ":\n" << ReadFile(log);
        }
    }
    if (Clock::now() >= deadline)
        FAIL() << "openbox did not take the screen in time (check window '" << now << "'):\n"
               << ReadFile(log);
}

bool XSession::switchDesktop(const std::string& desktop) {
    X({"xdotool", "set_desktop", desktop});
    const auto deadline = Clock::now() + milliseconds(1000);
    while (Clock::now() < deadline) {
        if (after(X({"xprop", "-root", "_NET_CURRENT_DESKTOP"}).out, " = ") == desktop) return true;
        std::this_thread::sleep_for(RetryPeriod);
    }
    return false;
}

void XSession::StopServer() {
    server_.Signal(SIGTERM);
    server_.WaitFor(ServerDeadline);
}

void XSession::StartGlyfon(const std::string& display) {
    std::vector<std::string> environment = {"HOME=" + scratchDir_ + "/home",
                                            "XDG_RUNTIME_DIR=" + scratchDir_ + "/runtime",
                                            "PATH=/usr/bin:/bin"};
    if (!display.empty()) environment.push_back("DISPLAY=" + display);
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
    glyfon_ = ChildProcess({GlyfonPath()}, {environment, scratchDir_ + "/glyfon.out",
                                            scratchDir_ + "/glyfon.err", -1});
}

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

bool XSession::GlyfonRunning() {
    return glyfon_.Started() && !glyfon_.Poll();
}

std::string XSession::GlyfonStderr() const {
    return ReadFile(scratchDir_ + "/glyfon.err");
}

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
    geometry.parent = parent.find("(the root window)") != std::string::npos
                          ? "root"
                          : parent.substr(0, parent.find(' '));
    // "_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0", or "...:  not found." when unset
    const CommandResult extents = X({"xprop", "-id", window, "_NET_FRAME_EXTENTS"});
    geometry.frameExtents = after(extents.out, " = ");
    return geometry;
}

QImage XSession::Screenshot() {
    const std::string path = scratchDir_ + "/screen" + std::to_string(++screenshots_) + ".png";
    const CommandResult shot = X({"import", "-window", "root", "png:" + path});
    if (!shot.Succeeded()) {
        ADD_FAILURE() << "import could not take a screenshot: " << shot.err;
        return {};
    }
    QImage image(QString::fromStdString(path));
    if (image.isNull()) ADD_FAILURE() << "cannot read the screenshot " << path;
    return image.convertToFormat(QImage::Format_RGB32);
}

void XSession::Click(int x, int y) {
    const CommandResult click =
        X({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    EXPECT_TRUE(click.Succeeded()) << "xdotool could not click: " << click.err;
}

bool XSession::RequestClose(const std::string& window) {
    xcb_connection_t* connection = xcb_connect(displayName_.c_str(), nullptr);
    bool sent = xcb_connection_has_error(connection) == 0;
    if (sent) {
        const char name[] = "_NET_CLOSE_WINDOW";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        sent = atom != nullptr && screen != nullptr;
        if (sent) {
            xcb_client_message_event_t request{};
            request.response_type = XCB_CLIENT_MESSAGE;
            request.format = 32;
            request.window = static_cast<xcb_window_t>(std::stoul(window, nullptr, 0));
            request.type = atom->atom;
            request.data.data32[0] = XCB_CURRENT_TIME;
            request.data.data32[1] = 2; // from a pager or taskbar: a direct user request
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

void XSession::Key(const std::string& keys) {
    const CommandResult key = X({"xdotool", "key", keys});
    EXPECT_TRUE(key.Succeeded()) << "xdotool could not press " << keys << ": " << key.err;
}

} // namespace e2e
