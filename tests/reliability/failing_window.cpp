// The program's runtime with a window whose Load fails, for the tests of how the program then
// ends:
//
//   glyfon_failing_window toolkit   the toolkit's fatal message, as the toolkit gives when it
//                                   cannot go on: its line, one of the program's own, status 1
//   glyfon_failing_window error     a run-time error: its line, a box that shows it on a display,
//                                   status 1
#include "LiveRuntime.h"

#include "platform/Error.h"

#include <QtGlobal>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FailingWindow : reliability::HostWindow {
    explicit FailingWindow(bool byTheToolkit) : byTheToolkit_(byTheToolkit) {}
    void Form_Load() override {
        if (byTheToolkit_) qFatal("a fatal toolkit message for the test");
        throw platform::Error("a failure for the test");
    }
    bool byTheToolkit_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "toolkit") != 0 && std::strcmp(argv[1], "error") != 0)) {
        std::fprintf(stderr, "usage: glyfon_failing_window toolkit|error\n");
        return 2;
    }
    const bool byTheToolkit = std::strcmp(argv[1], "toolkit") == 0;
    return platform::run(argv[0], [byTheToolkit]() -> std::unique_ptr<platform::Form> {
        return std::make_unique<FailingWindow>(byTheToolkit);
    });
}
