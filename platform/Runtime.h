// Start-up: opens the display, creates the start-up window (which creates its controls), raises
// its Load event, shows it and runs the event loop until the program ends.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class Form;
using WindowFactory = std::function<std::unique_ptr<Form>()>;

// Returns the exit status. The command line is not read.
int run(const char* programPath, const WindowFactory& createWindow);

template <class Window> int run(const char* programPath) {
    return run(programPath, [] { return std::unique_ptr<Form>(std::make_unique<Window>()); });
}

// The same once the toolkit is up (the offscreen toolkit in tests).
int execute(const WindowFactory& createWindow);

} // namespace platform
