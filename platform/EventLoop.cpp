#include "EventLoop.h"

#include "Error.h"
#include "toolkit/MessageBox.h"
#include "toolkit/WindowSurface.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace platform {
namespace {

constexpr const char* ProgramName = "glyfon";

struct LoopState {
    bool ended = false;
    int status = 0;
};

LoopState& state() {
    static LoopState loop;
    return loop;
}

std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("internal error: ") + error.what();
    } catch (...) {
        return "internal error";
    }
}

// The program's windows are all the toplevel windows there are.
void markEnded(int status) {
    LoopState& loop = state();
    loop.ended = true;
    loop.status = status;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (auto* surface = dynamic_cast<WindowSurface*>(window); surface != nullptr)
            surface->withdraw();
        else if (window != nullptr)
            window->hide();
    }
}

} // namespace

bool hasEnded() {
    return state().ended;
}

void End(int status) {
    if (hasEnded()) return;
    markEnded(status);
    QCoreApplication::exit(status);
}

void reportFailure(const std::exception_ptr& failure) {
    if (hasEnded()) return;
    const std::string message = describe(failure);
    std::fprintf(stderr, "%s: run-time error: %s\n", ProgramName, message.c_str());
    std::fflush(stderr);
    markEnded(1); // no handler runs while the message is shown
    showFailureMessage(message);
    QCoreApplication::exit(1);
}

void endForDisplayFailure(const std::string& why) {
    // The toolkit's threads and the window's own connection may all find it out at once: the
    // first says it and ends the program, the others wait for that.
    static std::once_flag failed;
    std::call_once(failed, [&why] {
        std::fprintf(stderr, "%s: %s\n", ProgramName, why.c_str());
        std::_Exit(1);
    });
    for (;;)
        pause();
}

int runEventLoop() {
    if (!hasEnded()) {
        const int loopStatus = QCoreApplication::exec();
        if (!hasEnded()) state().status = loopStatus; // ended by the toolkit, not by End
    }
    return state().status;
}

int exitStatus() {
    return state().status;
}

void restart() {
    state() = LoopState{};
}

} // namespace platform
