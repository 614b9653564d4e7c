// The program's runtime with a window whose Load raises a fatal message of the toolkit's, as the
// toolkit does when it cannot go on: for the test that the program then ends with the toolkit's
// line and one of its own, and status 1, where the toolkit would abort.
#include "LiveRuntime.h"

#include <QtGlobal>

namespace {

struct FailingWindow : reliability::HostWindow {
    void Form_Load() override { qFatal("a fatal toolkit message for the test"); }
};

} // namespace

int main(int /*argc*/, char** argv) {
    return platform::run<FailingWindow>(argv[0]);
}
