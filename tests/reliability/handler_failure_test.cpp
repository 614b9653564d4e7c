// A failure inside a handler while the event loop runs: one line on stderr, status 1, nothing
// escapes into Qt, and no handler runs after it.
#include "ColumnProbe.h"
#include "LiveRuntime.h"

#include "app/frmGlyfon.h"

#include "platform/Error.h"
#include "platform/EventLoop.h"
#include "platform/Form.h"
#include "platform/Library.h"
#include "platform/Runtime.h"
#include "platform/Timer.h"
#include "platform/UserControl.h"
#include "platform/toolkit/WindowSurface.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

struct Tally {
    int failingRuns = 0;
    int witnessRuns = 0;
    int witnessRunsAfterFailure = 0;
    bool failed = false;
};

// A control whose timer handler throws on its third tick, and a witness control whose timer of
// the same period, started just after, is due in the same pass of the loop: it notes whether it
// is still called after the failure.
struct FailingTimerControl : platform::UserControl {
    FailingTimerControl(Tally& tally, std::function<void()> fail)
        : UserControl(0x000000, 255, 255), tally_(tally), fail_(std::move(fail)),
          timer_(20, [this] { onTimer(); }) {}
    void onTimer() {
        if (++tally_.failingRuns < 3) return;
        tally_.failed = true;
        fail_();
    }
    Tally& tally_;
    std::function<void()> fail_;
    platform::Timer timer_;
};

struct WitnessControl : platform::UserControl {
    explicit WitnessControl(Tally& tally)
        : UserControl(0x000000, 255, 255), tally_(tally), timer_(20, [this] { onTimer(); }) {}
    void onTimer() {
        ++tally_.witnessRuns;
        if (tally_.failed) ++tally_.witnessRunsAfterFailure;
    }
    Tally& tally_;
    platform::Timer timer_;
};

struct WindowWithFailingTimer : platform::Form {
    WindowWithFailingTimer(Tally& tally, std::function<void()> fail)
        : Form(platform::FormDesign{
              .Caption = "Failing timer", .clientWidth = 1500, .clientHeight = 1500}) {
        loadControl(std::make_unique<FailingTimerControl>(tally, std::move(fail)),
                    {"failing", 0, 0, 255, 255}, {});
        loadControl(std::make_unique<WitnessControl>(tally), {"witness", 300, 0, 255, 255}, {});
    }
};

struct Failure {
    const char* kind;
    std::function<void()> raise;
    const char* line;
};

const Failure Failures[] = {
    {"runtime error", [] { throw platform::Error("invalid property value"); },
     "glyfon: run-time error: invalid property value\n"},
    {"std exception", [] { throw std::runtime_error("vector too long"); },
     "glyfon: run-time error: internal error: vector too long\n"},
    {"non-std exception", [] { throw 42; }, "glyfon: run-time error: internal error\n"},
};

// Each kind of exception thrown from a timer handler.
TEST(HandlerFailure, ATimerHandlerThatThrowsEndsTheProgramWithOneLine) {
    for (const Failure& failure : Failures) {
        SCOPED_TRACE(failure.kind);
        Tally tally;
        const reliability::EndAfter neverHang(5'000, 9);
        testing::internal::CaptureStderr();
        const int status = platform::execute(
            [&] { return std::make_unique<WindowWithFailingTimer>(tally, failure.raise); });
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(output, failure.line);
        EXPECT_EQ(tally.failingRuns, 3);
        EXPECT_GT(tally.witnessRuns, 0);
        EXPECT_EQ(tally.witnessRunsAfterFailure, 0);
    }
}

// The shipped window, its first real tick failing: a draw outside [0, 1) makes a character
// code past 255. Only that one draw is made; no other column ticks after the failure.
TEST(HandlerFailure, AFailingTickOfTheShippedWindowStopsEveryColumn) {
    int draws = 0;
    platform::setRandomSource([&draws] {
        ++draws;
        return 4.0F; // code round(4 * 78) + 48 = 360
    });
    const reliability::EndAfter neverHang(5'000, 9);
    testing::internal::CaptureStderr();
    const int status = platform::execute([] { return std::make_unique<frmGlyfon>(); });
    const std::string output = testing::internal::GetCapturedStderr();
    platform::setRandomSource({});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, "glyfon: run-time error: invalid character code 360\n");
    EXPECT_EQ(draws, 1);
}

// The first end stands. A failure reported and then the window closed or the program ended
// (as when the window is destroyed while the error box shows) still ends with status 1 and the
// one line; a program ended with 0 that then fails ends with 0 and reports nothing.
TEST(HandlerFailure, TheFirstEndStands) {
    using Step = std::function<void(platform::Form&)>;
    const Step fail = [](platform::Form&) {
        platform::dispatch([] { throw platform::Error("no such thing"); });
    };
    const Step end = [](platform::Form&) { platform::End(0); };
    const Step close = [](platform::Form& window) { window.nativeSurface().close(); };
    const struct {
        const char* what;
        Step first;
        Step second;
        int status;
        std::string line;
    } cases[] = {
        {"a failure, then End(0)", fail, end, 1, "glyfon: run-time error: no such thing\n"},
        {"a failure, then the window closed", fail, close, 1,
         "glyfon: run-time error: no such thing\n"},
        {"End(0), then a failure", end, fail, 0, ""},
    };
    for (const auto& [what, first, second, status, line] : cases) {
        SCOPED_TRACE(what);
        platform::Form* window = nullptr;
        QTimer start; // from the event loop, as the toolkit's events come
        start.setSingleShot(true);
        start.callOnTimeout([&] {
            first(*window);
            second(*window);
        });
        start.start(0);
        const reliability::EndAfter neverHang(5'000, 9);
        testing::internal::CaptureStderr();
        const int ended = platform::execute([&window] {
            auto host = std::make_unique<reliability::HostWindow>();
            window = host.get();
            return host;
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
        EXPECT_EQ(ended, status);
    }
}

// A fatal message of the toolkit's while the program runs (one raised in its window's Load): the
// toolkit's line, then one of the program's own, and status 1, where the toolkit would abort.
// What the toolkit said as it started (a runtime directory it lacks, say) may come before them.
TEST(HandlerFailure, AFatalToolkitMessageEndsItWithOneLineAndStatus1) {
    EXPECT_EXIT(execl(GLYFON_FAILING_WINDOW, GLYFON_FAILING_WINDOW, "toolkit", nullptr),
                testing::ExitedWithCode(1),
                "(^|\n)a fatal toolkit message for the test\nglyfon: fatal toolkit error\n$");
}

} // namespace
