// Start-up, the event loop, the end of the program, and the one dispatch point through which
// the runtime calls every handler of the program.
#pragma once

#include <exception>
#include <functional>
#include <memory>

namespace platform {

class Form;
using WindowFactory = std::function<std::unique_ptr<Form>()>;

// Opens the display, creates the start-up window (which creates its controls), raises its Load
// event, shows it and runs until the program ends. Returns the exit status. The command line
// is not read.
int Run(const char* programPath, const WindowFactory& createWindow);

template <class Window> int Run(const char* programPath) {
    return Run(programPath, [] { return std::unique_ptr<Form>(std::make_unique<Window>()); });
}

// The same once the toolkit is up (the offscreen toolkit in tests).
int Execute(const WindowFactory& createWindow);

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

} // namespace platform
