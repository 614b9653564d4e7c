// The event loop and its dispatch point: every handler of the program is called through
// dispatch, and End or a reported failure ends the loop. It sits below everything that raises
// events (windows, controls, timers) and knows none of them.
#pragma once

#include <exception>
#include <string>

namespace platform {

// Ends the program at once: no further handler runs, the windows vanish, the loop returns
// `status`.
void End(int status = 0);
bool hasEnded();

// Reports a failure that reached the runtime (one line on standard error, and a message box on
// a real display) and ends the program with status 1.
void reportFailure(const std::exception_ptr& failure);

// Ends the program with one line saying why the display cannot go on showing it (that it is
// lost, or what it cannot do), and status 1.
[[noreturn]] void endForDisplayFailure(const std::string& why);
[[noreturn]] inline void endForLostDisplay() {
    endForDisplayFailure("lost the display");
}

// Calls a handler of the program, unless the program has ended; whatever it throws is reported
// here and goes no further.
template <class Handler> void dispatch(Handler&& handler) {
    if (hasEnded()) return;
    try {
        handler();
    } catch (...) {
        reportFailure(std::current_exception());
    }
}

// For start-up: runs the loop until the program ends (unless it already has) and returns the
// status it ends with; exitStatus is that status so far; restart makes the runtime ready for
// another run.
int runEventLoop();
int exitStatus();
void restart();

} // namespace platform
