// The program's runtime with a window whose Load (or click) fails, for the tests of how the
// program then ends:
//
//   glyfon_failing_window toolkit   the toolkit's fatal message, as the toolkit gives when it
//                                   cannot go on: its line, one of the program's own, status 1
//   glyfon_failing_window error     a run-time error: its line, a box that shows it on a display,
//                                   status 1
//   glyfon_failing_window click     the same in a click on the background of a borderless
//                                   maximized window, as glyfon's is, once it shows
#include "LiveRuntime.h"

#include "platform/Error.h"

#include <QtGlobal>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct FailingWindow : reliability::HostWindow {
    explicit FailingWindow(bool byTheToolkit) : byTheToolkit_(byTheToolkit) {}
    void Form_Load() override {
        if (byTheToolkit_) qFatal("a fatal toolkit message for the test");
        throw platform::Error("a failure for the test");
    }
    bool byTheToolkit_;
};

// A window as glyfon's: on Wayland, one of the program's own connection.
struct ClickFailingWindow : platform::Form {
    ClickFailingWindow()
        : Form(platform::FormDesign{.Caption = "Glyfon", .borderless = true, .maximized = true}) {}
    void Form_Click() override { throw platform::Error("a failure for the test"); }
};

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "toolkit" && mode != "error" && mode != "click") {
        std::fprintf(stderr, "usage: glyfon_failing_window toolkit|error|click\n");
        return 2;
    }
    return platform::run(argv[0], [&mode]() -> std::unique_ptr<platform::Form> {
        if (mode == "click") return std::make_unique<ClickFailingWindow>();
        return std::make_unique<FailingWindow>(mode == "toolkit");
    });
}
