#include "Runtime.h"

#include "Error.h"
#include "EventLoop.h"
#include "Form.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

constexpr const char* ProgramName = "glyfon";

struct StartUpState {
    // While the display is being opened, the toolkit's messages are held back: if it cannot
    // be opened, one line of ours says so instead of the toolkit's abort.
    bool openingDisplay = false;
    std::string heldMessages;
};

StartUpState& state() {
    static StartUpState startUp;
    return startUp;
}

void toolkitMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& text) {
    StartUpState& startUp = state();
    if (startUp.openingDisplay) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s: cannot open a display\n", ProgramName);
            std::_Exit(1);
        }
        startUp.heldMessages += text.toStdString() + '\n';
        return;
    }
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s: fatal toolkit error\n", ProgramName);
        std::_Exit(1);
    }
}

} // namespace

int Execute(const WindowFactory& createWindow) {
    Restart();
    std::unique_ptr<Form> window;
    Dispatch([&] {
        window = createWindow();
        if (!window) throw Error("no start-up window");
    });
    if (!HasEnded()) window->Load();
    if (!HasEnded()) {
        window->Show();
        RunEventLoop();
    }
    // The program is over: its window and timers go, and the runtime is ready for another.
    window.reset();
    const int status = ExitStatus();
    Restart();
    return status;
}

int Run(const char* programPath, const WindowFactory& createWindow) {
    StartUpState& startUp = state();
    qInstallMessageHandler(toolkitMessage);
    // The toolkit sees the program's name only: the program takes no command line.
    int argc = 1;
    char* argv[] = {const_cast<char*>(programPath), nullptr};
    startUp.openingDisplay = true;
    QApplication application(argc, argv);
    startUp.openingDisplay = false;
    if (!startUp.heldMessages.empty()) std::fputs(startUp.heldMessages.c_str(), stderr);
    QApplication::setQuitOnLastWindowClosed(false); // closing the window ends the program itself
    return Execute(createWindow);
}

} // namespace platform
