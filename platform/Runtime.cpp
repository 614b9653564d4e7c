#include "Runtime.h"

#include "Error.h"
#include "EventLoop.h"
#include "Form.h"
#include "toolkit/WaylandWindow.h"
#include "toolkit/X11Window.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QScreen>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {
namespace {

constexpr const char* ProgramName = "glyfon";
// The name of the program's menu entry, which a desktop matches its window to.
constexpr const char* DesktopEntryName = GLYFON_APP_ID;
// Below this the screen cannot show the trail's five colours, and the toolkit cannot paint.
constexpr int LeastScreenDepth = 15;

struct StartUpState {
    // Held over what follows: the toolkit's threads and libwayland on them report as well.
    std::mutex lock;
    // While the display is being opened, the toolkit's messages are held back: if it cannot
    // be opened, one line of ours says so instead of the toolkit's abort.
    bool openingDisplay = false;
    std::string heldMessages;
    // A platform the environment names (QT_QPA_PLATFORM) that the toolkit does not have.
    std::string missingPlatform;
    // Why libwayland could not reach the Wayland display the environment names, where it says.
    std::string waylandFailure;
};

StartUpState& state() {
    static StartUpState startUp;
    return startUp;
}

void toolkitMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& text) {
    StartUpState& startUp = state();
    if (const std::lock_guard held(startUp.lock); startUp.openingDisplay) {
        if (type == QtFatalMsg) {
            if (!startUp.missingPlatform.empty())
                std::fprintf(stderr,
                             "%s: cannot open a display: the toolkit has no platform \"%s\"\n",
                             ProgramName, startUp.missingPlatform.c_str());
            else if (!startUp.waylandFailure.empty())
                std::fprintf(stderr, "%s: cannot open a display: %s\n", ProgramName,
                             startUp.waylandFailure.c_str());
            else
                std::fprintf(stderr, "%s: cannot open a display\n", ProgramName);
            std::_Exit(1);
        }
        startUp.heldMessages += text.toStdString() + '\n';
        // A platform the environment asks for and the toolkit lacks is what to mend, not the
        // display: the line names it.
        static const QLatin1String NotFound("Could not find the Qt platform plugin \"");
        if (text.startsWith(NotFound))
            startUp.missingPlatform =
                text.mid(NotFound.size()).section(QLatin1Char('"'), 0, 0).toStdString();
        return;
    }
    // The toolkit warns, then exits or aborts, when the display connection breaks; one line
    // of ours says so instead.
    if (x11ConnectionBroken() || text.startsWith(QLatin1String("The Wayland connection")))
        endForLostDisplay();
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s: fatal toolkit error\n", ProgramName);
        std::_Exit(1);
    }
}

// libwayland's messages are held with the toolkit's while the display is being opened: where
// no display opens, the one line says what libwayland found wrong (no runtime directory, say).
void waylandMessage(const std::string& text) {
    StartUpState& startUp = state();
    const std::lock_guard held(startUp.lock);
    if (!startUp.openingDisplay) {
        std::fputs(text.c_str(), stderr);
        return;
    }
    startUp.heldMessages += text;
    if (!text.ends_with('\n')) startUp.heldMessages += '\n';
    static constexpr std::string_view Prefix = "error: ";
    std::string_view failure = text;
    if (failure.starts_with(Prefix)) failure.remove_prefix(Prefix.size());
    while (failure.ends_with('\n'))
        failure.remove_suffix(1);
    startUp.waylandFailure = failure;
}

// Whether the program can be seen here; where it cannot, one line says why.
bool canShow() {
    if (const QScreen* screen = QGuiApplication::primaryScreen();
        screen != nullptr && screen->depth() < LeastScreenDepth) {
        std::fprintf(stderr, "%s: the screen has %d-bit colour; it needs %d-bit colour or more\n",
                     ProgramName, screen->depth(), LeastScreenDepth);
        return false;
    }
    // With no font at all the toolkit draws every glyph as nothing: a black screen that looks
    // like a working program. The default font then names no family.
    if (QFontInfo(QFont()).family().isEmpty()) {
        std::fprintf(stderr,
                     "%s: no font found to draw text with; install one (fonts-liberation)\n",
                     ProgramName);
        return false;
    }
    return true;
}

} // namespace

int execute(const WindowFactory& createWindow) {
    restart();
    std::unique_ptr<Form> window;
    dispatch([&] {
        window = createWindow();
        if (!window) throw Error("no start-up window");
    });
    if (!hasEnded()) window->Load();
    if (!hasEnded()) {
        window->Show();
        runEventLoop();
    }
    // The program is over: its window and timers go, and the runtime is ready for another.
    window.reset();
    const int status = exitStatus();
    restart();
    return status;
}

int run(const char* programPath, const WindowFactory& createWindow) {
    StartUpState& startUp = state();
    // A display connection that breaks while a request is written would raise SIGPIPE, whose
    // default ends the program before the toolkit notices; without it the toolkit does.
    std::signal(SIGPIPE, SIG_IGN);
    qInstallMessageHandler(toolkitMessage);
    routeWaylandMessages(waylandMessage);
    WaylandWindow::noteHandedConnection();
    // The toolkit sees the program's name only: the program takes no command line.
    int argc = 1;
    char* argv[] = {const_cast<char*>(programPath), nullptr};
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DesktopEntryName));
    {
        const std::lock_guard held(startUp.lock);
        startUp.openingDisplay = true;
    }
    QApplication application(argc, argv);
    {
        const std::lock_guard held(startUp.lock);
        startUp.openingDisplay = false;
        std::fputs(startUp.heldMessages.c_str(), stderr);
    }
    QApplication::setQuitOnLastWindowClosed(false); // closing the window ends the program itself
    const int status = canShow() ? execute(createWindow) : 1;
    // Qt's Wayland client now and then hangs tearing its connection down (its event thread
    // waits for a read of the display that the main thread prepared and never makes): there the
    // program ends as it is, its window gone and its work done.
    if (toolkitOnWayland()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

} // namespace platform
