// The event loop and its dispatch point: every handler of the program is called through
// Dispatch, and End or a reported failure ends the loop. It sits below everything that raises
// events (windows, controls, timers) and knows none of them.
#pragma once

#include <exception>

namespace platform {

// Ends the program at once: no further handler runs, the windows vanish, the loop returns
// `status`.
void End(int status = 0);
bool HasEnded();

// Reports a failure that reached the runtime (one line on standard error, and a message box on
// a real display) and ends the program with status 1.
void ReportFailure(const std::exception_ptr& failure);

// Calls a handler of the program, unless the program has ended; whatever it throws is reported
// here and goes no further.
template <class Handler> void Dispatch(Handler&& handler) {
    if (HasEnded()) return;
    try {
        handler();
    } catch (...) {
        ReportFailure(std::current_exception());
    }
}

// For start-up: runs the loop until the program ends (unless it already has) and returns the
// status it ends with; ExitStatus is that status so far; Restart makes the runtime ready for
// another run.
int RunEventLoop();
int ExitStatus();
void Restart();

} // namespace platform
