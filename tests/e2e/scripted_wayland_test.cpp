// Glyfon natively on Wayland under a compositor of the test's own, which sends what weston, sway
// and mutter cannot be made to: a full-screen configure that leaves the window's size to the
// window, and a touch that the compositor takes back for a gesture of its own.
#include "ChildProcess.h"
#include "ScriptedCompositor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace e2e {

void PrintTo(const Size& size, std::ostream* out) {
    *out << size.width << "x" << size.height;
}

namespace {

using namespace std::chrono_literals;

constexpr const char* Socket = "glyfon-scripted";

class UnderScriptedCompositor : public ::testing::Test {
protected:
    void Start(ScriptedCompositor::Settings settings) {
        char pattern[] = "/tmp/glyfon-scripted-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work_ = pattern;
        const std::filesystem::path runtime = work_ / "runtime";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        compositor_.emplace(runtime, Socket, settings);
        std::vector<std::string> environment = {
            "HOME=" + work_.string(), "XDG_RUNTIME_DIR=" + runtime.string(), "PATH=/usr/bin:/bin",
            std::string("WAYLAND_DISPLAY=") + Socket, "QT_QPA_PLATFORM=wayland"};
        if (GLYFON_E2E_SANITIZED != 0) {
            // Leaks inside system libraries that glyfon does not own; see lsan.supp.
            environment.push_back(std::string("LSAN_OPTIONS=suppressions=") +
                                  GLYFON_E2E_SUPPRESSIONS + ":print_suppressions=0");
            for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
                if (const char* value = std::getenv(name))
                    environment.push_back(std::string(name) + "=" + value);
        }
        glyfon_ = ChildProcess({GLYFON_BINARY},
                               {environment, "/dev/null", (work_ / "glyfon.err").string()});
    }

    void TearDown() override {
        glyfon_.Stop();
        compositor_.reset();
        if (!work_.empty()) std::filesystem::remove_all(work_);
    }

    // Serves glyfon until `done` holds, glyfon ends or 30 s pass; whether `done` holds.
    bool ServeUntil(const std::function<bool()>& done) {
        const auto until = Clock::now() + 30s;
        while (!done()) {
            if (Clock::now() > until || glyfon_.Poll()) return done();
            compositor_->Serve(50);
        }
        return true;
    }

    bool Shown() {
        return ServeUntil([this] { return compositor_->Shown(); });
    }

    std::string GlyfonSaid() const { return ReadFile((work_ / "glyfon.err").string()); }

    std::filesystem::path work_;
    std::optional<ScriptedCompositor> compositor_;
    ChildProcess glyfon_;
};

// The protocol lets a compositor leave a full-screen window's width or height, or both, to the
// window with a 0 in its configure: glyfon then takes its output's, not its design's. The output
// here is 1280x960 pixels at scale 2, so 640x480 in the surface's units.
struct LeftToTheWindow {
    const char* name;
    Size configure; // in the surface's units
    Size buffer;    // in the output's pixels
};

class ConfigureLeavesTheSize : public UnderScriptedCompositor,
                               public ::testing::WithParamInterface<LeftToTheWindow> {};

TEST_P(ConfigureLeavesTheSize, TheWindowTakesItsOutputs) {
    Start({.mode = {1280, 960}, .scale = 2, .configureSize = GetParam().configure});
    ASSERT_TRUE(Shown()) << "glyfon showed no buffer; it said:\n" << GlyfonSaid();
    EXPECT_EQ(compositor_->LastBufferSize(), GetParam().buffer);
}

INSTANTIATE_TEST_SUITE_P(FullScreen, ConfigureLeavesTheSize,
                         ::testing::Values(LeftToTheWindow{"Both", {0, 0}, {1280, 960}},
                                           LeftToTheWindow{"Width", {0, 300}, {1280, 600}},
                                           LeftToTheWindow{"Height", {500, 0}, {1000, 960}}),
                         [](const ::testing::TestParamInfo<LeftToTheWindow>& testCase) {
                             return testCase.param.name;
                         });

// A compositor that takes a touch for a gesture of its own sends a cancel, not an up. Glyfon
// takes that for no click, and the next tap on the background ends it, whether it comes with the
// cancelled touch's id again (as the protocol allows) or another.
class TouchCancelled : public UnderScriptedCompositor,
                       public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(TouchCancelled, TheNextTapOnTheBackgroundEndsIt) {
    Start({.mode = {640, 480}, .scale = 1, .configureSize = {640, 480}});
    ASSERT_TRUE(Shown()) << "glyfon showed no buffer; it said:\n" << GlyfonSaid();
    // Glyfon asks for its touch device before it makes its window.
    ASSERT_TRUE(compositor_->TouchDown(0, 5, 5));
    ASSERT_TRUE(compositor_->TouchCancel());
    // Once glyfon has answered a ping sent after the cancel, it has read the cancel; the buffer
    // of a tick after that shows that it goes on.
    ASSERT_TRUE(compositor_->Ping());
    ASSERT_TRUE(ServeUntil([this] { return compositor_->Answered(); }))
        << "glyfon did not answer a ping; it said:\n"
        << GlyfonSaid();
    const int commits = compositor_->Commits();
    ASSERT_TRUE(ServeUntil([&] { return compositor_->Commits() > commits; }))
        << "glyfon " << (glyfon_.Poll() ? "ended at a cancelled touch" : "stopped painting")
        << "; it said:\n"
        << GlyfonSaid();

    const std::int32_t next = GetParam();
    ASSERT_TRUE(compositor_->TouchDown(next, 5, 5));
    ASSERT_TRUE(compositor_->TouchUp(next));
    ASSERT_TRUE(ServeUntil([this] { return glyfon_.Poll().has_value(); }))
        << "a tap on the background after a cancelled touch did not end glyfon";
    EXPECT_TRUE(glyfon_.Poll()->Exited() && glyfon_.Poll()->Code() == 0)
        << "glyfon ended " << glyfon_.Poll()->Describe() << "; it said:\n"
        << GlyfonSaid();
}

INSTANTIATE_TEST_SUITE_P(NextTouch, TouchCancelled, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<std::int32_t>& testCase) {
                             return testCase.param == 0 ? "SameId" : "AnotherId";
                         });

} // namespace
} // namespace e2e
