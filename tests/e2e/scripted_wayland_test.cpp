// Glyfon natively on Wayland under a compositor of the test's own, which sends what weston, sway
// and mutter cannot be made to: a full-screen configure that leaves the window's size to the
// window, outputs that change under it, a fractional scale, a touch that the compositor takes
// back for a gesture of its own, taps where the test chooses, buffers held for as long as the test
// says, and the end of glyfon's connection alone.
#include "ChildProcess.h"
#include "ScreenReading.h"
#include "ScriptedCompositor.h"

#include <QImage>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

void PrintTo(const Size& size, std::ostream* out) {
    *out << size.width << "x" << size.height;
}

namespace {

using namespace std::chrono_literals;

constexpr const char* Socket = "glyfon-scripted";

class UnderScriptedCompositor : public ::testing::Test {
protected:
    // Starts glyfon, and waits until it shows.
    void Start(ScriptedCompositor::Settings settings, const std::vector<std::string>& extra = {}) {
        ASSERT_NO_FATAL_FAILURE(Launch(settings, extra));
        ASSERT_TRUE(ServeUntil([this] { return compositor_->Shown(); }))
            << "glyfon showed no buffer; it said:\n"
            << GlyfonSaid();
    }

    // Starts glyfon (or `command` in its place), `passFd` given to it as its descriptor 3 where
    // set.
    void Launch(ScriptedCompositor::Settings settings, const std::vector<std::string>& extra,
                int passFd = -1, const std::vector<std::string>& command = {GLYFON_BINARY}) {
        char pattern[] = "/tmp/glyfon-scripted-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work_ = pattern;
        const std::filesystem::path runtime = work_ / "runtime";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        compositor_.emplace(runtime, Socket, settings);
        std::vector<std::string> environment = {
            "HOME=" + work_.string(), "XDG_RUNTIME_DIR=" + runtime.string(), "PATH=/usr/bin:/bin",
            std::string("WAYLAND_DISPLAY=") + Socket, "QT_QPA_PLATFORM=wayland"};
        environment.insert(environment.end(), extra.begin(), extra.end());
        if (GLYFON_E2E_SANITIZED != 0) {
            // Leaks inside system libraries that glyfon does not own; see lsan.supp.
            environment.push_back(std::string("LSAN_OPTIONS=suppressions=") +
                                  GLYFON_E2E_SUPPRESSIONS + ":print_suppressions=0");
            for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
                if (const char* value = std::getenv(name))
                    environment.push_back(std::string(name) + "=" + value);
        }
        glyfon_ = ChildProcess(command,
                               {environment, "/dev/null", (work_ / "glyfon.err").string(), passFd});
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

    // A finger down at (x, y) of the surface and up again.
    void Tap(std::int32_t id, int x, int y) {
        ASSERT_TRUE(compositor_->TouchDown(id, x, y)) << "glyfon has no touch device";
        ASSERT_TRUE(compositor_->TouchUp(id));
    }

    // Glyfon shows a buffer of `size` (the last one it committed) by the deadline, `after` what.
    void ExpectBufferOf(Size size, const std::string& after) {
        ASSERT_TRUE(ServeUntil([&] { return compositor_->LastBufferSize() == size; }))
            << "glyfon " << (glyfon_.Poll() ? "ended" : "drew no buffer of the size") << " after "
            << after << "; its last buffer was "
            << ::testing::PrintToString(compositor_->LastBufferSize()) << "; it said:\n"
            << GlyfonSaid();
    }

    // Glyfon has read all that was sent to it: it answers a ping.
    void ExpectAnswers(const std::string& after) {
        ASSERT_TRUE(compositor_->Ping());
        ASSERT_TRUE(ServeUntil([this] { return compositor_->Answered(); }))
            << "glyfon did not answer a ping after " << after << "; it said:\n"
            << GlyfonSaid();
    }

    // Glyfon has read all that was sent to it, and still paints: it answers a ping, and shows a
    // buffer of a tick after that.
    void ExpectGoesOn(const std::string& after) {
        ASSERT_NO_FATAL_FAILURE(ExpectAnswers(after));
        const int commits = compositor_->Commits();
        ASSERT_TRUE(ServeUntil([&] { return compositor_->Commits() > commits; }))
            << "glyfon " << (glyfon_.Poll() ? "ended" : "stopped painting") << " after " << after
            << "; it said:\n"
            << GlyfonSaid();
    }

    // Glyfon ends with `status`, having said `said` on its standard error, or, where `said` is
    // none, no line of its own (the toolkit may have spoken).
    void ExpectEnds(int status, const std::optional<std::string>& said, const std::string& after) {
        ASSERT_TRUE(ServeUntil([this] { return glyfon_.Poll().has_value(); }))
            << "glyfon still runs after " << after;
        const EndStatus ended = *glyfon_.Poll();
        EXPECT_TRUE(ended.Exited() && ended.Code() == status)
            << "glyfon ended " << ended.Describe() << " after " << after;
        if (said)
            EXPECT_EQ(GlyfonSaid(), *said) << "after " << after;
        else
            EXPECT_EQ(("\n" + GlyfonSaid()).find("\nglyfon:"), std::string::npos)
                << "after " << after << ":\n"
                << GlyfonSaid();
    }

    std::string GlyfonSaid() const { return ReadFile((work_ / "glyfon.err").string()); }

    std::filesystem::path work_;
    std::optional<ScriptedCompositor> compositor_;
    ChildProcess glyfon_;
};

// The protocol lets a compositor leave a full-screen window's width or height, or both, to the
// window with a 0 in its configure: glyfon then takes its output's, not its design's, and a tap
// near the far corner of the output is one on its background. The output here has a mode of
// 1280x960 pixels at scale 2, so it is 640x480 in the surface's units, or 480x640 when it is shown
// a quarter turn round.
struct LeftToTheWindow {
    const char* name;
    Size configure; // in the surface's units
    bool turned;    // the output
    Size buffer;    // in the output's pixels
};

void PrintTo(const LeftToTheWindow& given, std::ostream* out) {
    *out << given.name;
}

class ConfigureLeavesTheSize : public UnderScriptedCompositor,
                               public ::testing::WithParamInterface<LeftToTheWindow> {};

TEST_P(ConfigureLeavesTheSize, TheWindowTakesItsOutputs) {
    ASSERT_NO_FATAL_FAILURE(Start({.mode = {1280, 960},
                                   .scale = 2,
                                   .turned = GetParam().turned,
                                   .configureSize = GetParam().configure}));
    const Size buffer = GetParam().buffer;
    EXPECT_EQ(compositor_->LastBufferSize(), buffer);
    ASSERT_NO_FATAL_FAILURE(Tap(0, buffer.width / 2 - 5, buffer.height / 2 - 5));
    ExpectEnds(0, "", "a tap near the far corner");
}

INSTANTIATE_TEST_SUITE_P(FullScreen, ConfigureLeavesTheSize,
                         ::testing::Values(LeftToTheWindow{"Both", {0, 0}, false, {1280, 960}},
                                           LeftToTheWindow{"Width", {0, 300}, false, {1280, 600}},
                                           LeftToTheWindow{"Height", {500, 0}, false, {1000, 960}},
                                           LeftToTheWindow{"Turned", {0, 0}, true, {960, 1280}}),
                         [](const ::testing::TestParamInfo<LeftToTheWindow>& testCase) {
                             return testCase.param.name;
                         });

// Where the configure leaves the size to the window, the window follows the output it is on
// when that changes under it: shown on another output, its output replaced by another, or set
// to another mode. The first output here is 640x480 in the surface's units (1280x960 at scale
// 2); each change puts the window on one of 1000x800.
enum class OutputChange { ShownOnAnother, Replaced, ModeChanged };
constexpr const char* OutputChangeNames[] = {"ShownOnAnother", "Replaced", "ModeChanged"};

void PrintTo(OutputChange change, std::ostream* out) {
    *out << OutputChangeNames[static_cast<int>(change)];
}

class ItsOutputChanges : public UnderScriptedCompositor,
                         public ::testing::WithParamInterface<OutputChange> {};

TEST_P(ItsOutputChanges, TheWindowCoversTheOutputItIsOn) {
    ASSERT_NO_FATAL_FAILURE(Start({.mode = {1280, 960}, .scale = 2, .configureSize = {0, 0}}));
    ASSERT_EQ(compositor_->LastBufferSize(), (Size{1280, 960}));
    ScriptedCompositor::Output other{.mode = {1000, 800}, .scale = 1};
    switch (GetParam()) {
    case OutputChange::ShownOnAnother: {
        const int index = compositor_->AddOutput(other);
        ASSERT_TRUE(ServeUntil([&] { return compositor_->Enter(index); }))
            << "glyfon did not bind the output plugged in; it said:\n"
            << GlyfonSaid();
        break;
    }
    case OutputChange::Replaced:
        compositor_->ReplaceOutput(other.mode, other.scale);
        break;
    case OutputChange::ModeChanged:
        // At the same scale: the change is the mode's alone.
        other = {.mode = {2000, 1600}, .scale = 2};
        compositor_->ChangeOutput(0, other);
        break;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectBufferOf(other.mode, "its output changed"));
    ASSERT_NO_FATAL_FAILURE(
        Tap(0, other.mode.width / other.scale - 5, other.mode.height / other.scale - 5));
    // The toolkit may say that it makes a screen of its own while there is none.
    ExpectEnds(0, std::nullopt, "a tap near the far corner of the output it is on");
}

const char* NameOf(const ::testing::TestParamInfo<OutputChange>& testCase) {
    return OutputChangeNames[static_cast<int>(testCase.param)];
}

INSTANTIATE_TEST_SUITE_P(LeftToTheWindow, ItsOutputChanges,
                         ::testing::Values(OutputChange::ShownOnAnother, OutputChange::Replaced,
                                           OutputChange::ModeChanged),
                         NameOf);

// A compositor that scales an output by 1.5 tells its clients 2 for the output's scale, and
// 1.5 through the fractional scale's protocol to those that ask. Glyfon then draws its buffers
// at the fractional scale, not at 2 for the compositor to shrink, and shows them through a
// viewport at the window's size, each commit damaging all it changed; it follows a scale
// changed while it runs, and where the configure leaves the size to it, it takes the output's at
// that scale. The output here has a mode of 2560x1600 pixels; a buffer is the window's size times
// the scale, rounded half away from zero (1670 x 1.15 is 1920.5: 1921).
struct AtFractionalScale {
    const char* name;
    Size configure;          // in the surface's units
    std::uint32_t scale120;  // the compositor's, in 120ths
    std::uint32_t changedTo; // likewise, 0 for no change
    Size window;             // in the surface's units
    Size buffer;             // in the output's pixels
};

void PrintTo(const AtFractionalScale& given, std::ostream* out) {
    *out << given.name;
}

class TheCompositorsFractionalScale : public UnderScriptedCompositor,
                                      public ::testing::WithParamInterface<AtFractionalScale> {};

TEST_P(TheCompositorsFractionalScale, BuffersAreDrawnAtItAndShownAtTheWindowsSize) {
    const AtFractionalScale& given = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start({.mode = {2560, 1600},
                                   .scale = 2,
                                   .configureSize = given.configure,
                                   .fractionalScale120 = given.scale120}));
    if (given.changedTo != 0) compositor_->SetFractionalScale(given.changedTo);
    ASSERT_NO_FATAL_FAILURE(ExpectBufferOf(given.buffer, "the compositor gave its scale"));
    EXPECT_EQ(compositor_->LastBufferScale(), 1);
    EXPECT_EQ(compositor_->LastDestination(), given.window);
    // A tick's paint at the scale damages, in the buffer's pixels, all that it changed.
    ASSERT_NO_FATAL_FAILURE(ExpectGoesOn("the compositor gave its scale"));
    EXPECT_EQ(compositor_->UndamagedCommits(), 0) << "commits that damaged less than changed";
    ASSERT_NO_FATAL_FAILURE(Tap(0, given.window.width - 3, given.window.height - 3));
    ExpectEnds(0, "", "a tap near the far corner");
}

INSTANTIATE_TEST_SUITE_P(
    Viewported, TheCompositorsFractionalScale,
    ::testing::Values(
        AtFractionalScale{"OneAndAHalf", {1707, 1067}, 180, 0, {1707, 1067}, {2561, 1601}},
        AtFractionalScale{
            "OneAndFifteenHundredths", {1670, 939}, 138, 0, {1670, 939}, {1921, 1080}},
        AtFractionalScale{
            "ChangedToOneAndAQuarter", {1707, 1067}, 180, 150, {1707, 1067}, {2134, 1334}},
        AtFractionalScale{"SizeLeftToTheWindow", {0, 0}, 180, 0, {1707, 1067}, {2561, 1601}},
        AtFractionalScale{
            "SizeLeftToTheWindowRescaled", {0, 0}, 180, 150, {2048, 1280}, {2560, 1600}}),
    [](const ::testing::TestParamInfo<AtFractionalScale>& testCase) {
        return testCase.param.name;
    });

// Below a scale of 1 two window sizes can take one buffer size: at 0.5 a window of 1001x801
// units and one of 1002x802 both have buffers of 501x401. Resized from the one to the other, the
// window's buffers are shown at its new size.
TEST_F(UnderScriptedCompositor, BelowAScaleOfOneAWindowResizedIsShownAtItsNewSize) {
    ASSERT_NO_FATAL_FAILURE(Start({.mode = {2560, 1600},
                                   .scale = 1,
                                   .configureSize = {1001, 801},
                                   .fractionalScale120 = 60}));
    ASSERT_NO_FATAL_FAILURE(ExpectBufferOf({501, 401}, "the compositor gave its scale"));
    ASSERT_EQ(compositor_->LastDestination(), (Size{1001, 801}));
    ASSERT_TRUE(compositor_->Configure({1002, 802}));
    ASSERT_TRUE(ServeUntil([&] {
        return compositor_->LastDestination() == Size{1002, 802} &&
               compositor_->LastConfigureAcknowledged();
    })) << "after the configure the buffers were shown at "
        << ::testing::PrintToString(compositor_->LastDestination())
        << (compositor_->LastConfigureAcknowledged() ? "" : ", the configure unacknowledged")
        << "; glyfon said:\n"
        << GlyfonSaid();
    EXPECT_EQ(compositor_->LastBufferSize(), (Size{501, 401}));
    ASSERT_NO_FATAL_FAILURE(Tap(0, 1000, 800));
    ExpectEnds(0, "", "a tap on the background");
}

// A compositor that takes a touch for a gesture of its own sends a cancel, not an up. Glyfon
// takes that for no click, and the next tap on the background ends it, whether it comes with the
// cancelled touch's id again (as the protocol allows) or another.
class TouchCancelled : public UnderScriptedCompositor,
                       public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(TouchCancelled, TheNextTapOnTheBackgroundEndsIt) {
    ASSERT_NO_FATAL_FAILURE(Start({.mode = {640, 480}, .scale = 1, .configureSize = {640, 480}}));
    ASSERT_TRUE(compositor_->TouchDown(0, 5, 5));
    ASSERT_TRUE(compositor_->TouchCancel());
    ASSERT_NO_FATAL_FAILURE(ExpectGoesOn("a cancelled touch"));
    ASSERT_NO_FATAL_FAILURE(Tap(GetParam(), 5, 5));
    ExpectEnds(0, "", "a tap on the background after a cancelled touch");
}

INSTANTIATE_TEST_SUITE_P(NextTouch, TouchCancelled, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<std::int32_t>& testCase) {
                             return testCase.param == 0 ? "SameId" : "AnotherId";
                         });

// A touch screen unplugged and plugged in again, three times over, the first time with a finger
// on it: each device the seat lost is released, not held by the compositor until glyfon ends, the
// touch that was down when it went is over (no up comes for it), and a tap on the one it has now
// ends glyfon.
TEST_F(UnderScriptedCompositor, ATouchScreenPluggedInAgainLetsTheOldDeviceGo) {
    ASSERT_NO_FATAL_FAILURE(Start({.mode = {640, 480}, .scale = 1, .configureSize = {640, 480}}));
    ASSERT_TRUE(compositor_->TouchDown(0, 5, 5));
    for (int replug = 0; replug < 3; ++replug)
        compositor_->ReplugTouch();
    // Its answer to a ping comes after its requests for the seat's events before it.
    ASSERT_TRUE(compositor_->Ping());
    ASSERT_TRUE(ServeUntil([&] { return compositor_->Answered(); })) << GlyfonSaid();
    EXPECT_EQ(compositor_->Touches(), 1) << "touch devices the compositor holds for glyfon";
    // Another id than the first touch's, whose up alone would end glyfon were that touch kept.
    ASSERT_NO_FATAL_FAILURE(Tap(1, 5, 5));
    ExpectEnds(0, "", "a tap on the background on the touch screen plugged in again");
}

// At the toolkit's scale factor of 2 over an output of scale 1, a point of the surface is half
// as far from the window's corner in the window's own pixels: a tap on a column's middle is the
// column's, and one near the far corner is on the background.
TEST_F(UnderScriptedCompositor, TapsLandWhereTheToolkitsScalePutsThem) {
    ASSERT_NO_FATAL_FAILURE(
        Start({.mode = {1280, 960}, .scale = 1, .configureSize = {0, 0}}, {"QT_SCALE_FACTOR=2"}));
    for (const ColumnPlacement& column : {DesignColumns.front(), DesignColumns.back()}) {
        const PixelRect rect = ColumnRect(column);
        ASSERT_NO_FATAL_FAILURE(
            Tap(0, 2 * (rect.x + rect.width / 2), 2 * (rect.y + rect.height / 2)));
        ASSERT_NO_FATAL_FAILURE(ExpectGoesOn(std::string("a tap on the middle of ") + column.name));
    }
    ASSERT_NO_FATAL_FAILURE(Tap(0, 1270, 950));
    ExpectEnds(0, "", "a tap near the far corner");
}

// The output of scale 2 unplugged and another of scale 1 plugged in, as a laptop's high-dpi
// screen gives way to a monitor: glyfon draws on at the new scale, lets the output unplugged go
// (the compositor holds it for glyfon no more), and a tap on the background still ends it.
TEST_F(UnderScriptedCompositor, AnOutputReplacedWhileItRunsGivesItsScale) {
    ASSERT_NO_FATAL_FAILURE(Start({.mode = {1280, 960}, .scale = 2, .configureSize = {640, 480}}));
    ASSERT_EQ(compositor_->LastBufferSize(), (Size{1280, 960}));
    compositor_->ReplaceOutput({640, 480}, 1);
    ASSERT_NO_FATAL_FAILURE(ExpectBufferOf({640, 480}, "its output was replaced"));
    ASSERT_NO_FATAL_FAILURE(ExpectGoesOn("its output was replaced"));
    EXPECT_EQ(compositor_->Outputs(), 1) << "outputs the compositor holds for glyfon";
    ASSERT_NO_FATAL_FAILURE(Tap(0, 5, 5));
    // The toolkit says that it makes a screen of its own while there is none.
    ExpectEnds(0, std::nullopt, "a tap after its output was replaced");
}

// A compositor that stops giving buffers back (stalled, say) leaves glyfon none to paint into
// once it holds both of glyfon's. Glyfon then writes into neither while they are held, and goes on
// answering; given them back, it paints again, and the screen, made of what each commit damaged,
// shows each buffer whole and a right picture of glyfon. A tap on the background made while the
// buffers are held ends it.
TEST_F(UnderScriptedCompositor, BuffersHeldLongAreLeftAsCommittedAndThePictureComesRightAfter) {
    ASSERT_NO_FATAL_FAILURE(
        Start({.mode = {1280, 1024}, .scale = 1, .configureSize = {1280, 1024}}));
    const auto hold = [this](const std::string& when) {
        compositor_->HoldBuffers(true);
        ASSERT_TRUE(ServeUntil([this] { return compositor_->Held() == 2; }))
            << "glyfon " << (glyfon_.Poll() ? "ended" : "committed no two buffers") << " " << when
            << "; it said:\n"
            << GlyfonSaid();
        // The ticks of a second find no buffer free (were glyfon to miss them under load, the
        // test would only prove less), and a ping is answered after them.
        const auto until = Clock::now() + 1s;
        while (Clock::now() < until && !glyfon_.Poll())
            compositor_->Serve(50);
        ASSERT_NO_FATAL_FAILURE(ExpectAnswers("its buffers were held"));
    };
    ASSERT_NO_FATAL_FAILURE(hold("once its buffers were held"));
    const int commits = compositor_->Commits();
    compositor_->HoldBuffers(false);
    ASSERT_TRUE(ServeUntil([&] { return compositor_->Commits() > commits; }))
        << "glyfon " << (glyfon_.Poll() ? "ended" : "painted no more") << " after its buffers "
        << "came back; it said:\n"
        << GlyfonSaid();
    EXPECT_EQ(compositor_->WrittenWhileHeld(), 0) << "buffers glyfon wrote into while held";
    EXPECT_EQ(compositor_->UndamagedCommits(), 0) << "commits that damaged less than changed";
    const ScriptedCompositor::Picture& screen = compositor_->Screen();
    ASSERT_EQ(screen.size, (Size{1280, 1024}));
    const QImage shown(reinterpret_cast<const uchar*>(screen.pixels.data()), screen.size.width,
                       screen.size.height, QImage::Format_RGB32);
    const ScreenReading reading = ReadScreen(shown);
    EXPECT_TRUE(reading.faults.empty()) << Summary(reading.faults);

    ASSERT_NO_FATAL_FAILURE(hold("when its buffers were held again"));
    ASSERT_NO_FATAL_FAILURE(Tap(0, 5, 5));
    ExpectEnds(0, "", "a tap on the background while its buffers were held");
    EXPECT_EQ(compositor_->WrittenWhileHeld(), 0) << "buffers glyfon wrote into while held";
}

// Glyfon may have but one buffer: a second cannot be made (no file descriptor is left for it,
// here). Under a compositor that keeps the buffer shown until another comes, the window could
// show nothing new again: glyfon says so in one line and ends with status 1, where it would go
// on, its picture still.
TEST_F(UnderScriptedCompositor, ABufferThatCannotBeMadeBesideTheOneShownEndsItWithOneLine) {
    ASSERT_NO_FATAL_FAILURE(Start({.mode = {640, 480}, .scale = 1, .configureSize = {640, 480}}));
    // Each buffer given back at once, glyfon keeps only the one shown.
    const int commits = compositor_->Commits();
    ASSERT_TRUE(ServeUntil([&] { return compositor_->Commits() > commits; }))
        << "glyfon painted no tick; it said:\n"
        << GlyfonSaid();
    // Its descriptors capped at those it has open: the lowest free one is out of reach.
    int lowestFree = 0;
    while (std::filesystem::exists("/proc/" + std::to_string(glyfon_.Pid()) + "/fd/" +
                                   std::to_string(lowestFree)))
        ++lowestFree;
    rlimit files{};
    ASSERT_EQ(prlimit(glyfon_.Pid(), RLIMIT_NOFILE, nullptr, &files), 0);
    files.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(prlimit(glyfon_.Pid(), RLIMIT_NOFILE, &files, nullptr), 0);
    compositor_->HoldBuffers(true);
    ExpectEnds(
        1, "glyfon: cannot make a buffer of 640x480 pixels for the window: Too many open files\n",
        "its one buffer was held and no other could be made");
    EXPECT_EQ(compositor_->WrittenWhileHeld(), 0) << "buffers glyfon wrote into while held";
}

// A compositor that starts glyfon may hand it a connection (WAYLAND_SOCKET) while WAYLAND_DISPLAY
// names another compositor (the session's, for one nested in it). The toolkit takes the connection
// handed over: glyfon's window shows on that compositor, where its own connection would have
// reached the other.
TEST_F(UnderScriptedCompositor, AConnectionHandedOverIsWhereTheWindowShows) {
    char pattern[] = "/tmp/glyfon-handing-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path handingDir = pattern;
    struct Removed {
        std::filesystem::path dir;
        ~Removed() { std::filesystem::remove_all(dir); }
    } removed{handingDir};
    const ScriptedCompositor::Settings settings{
        .mode = {640, 480}, .scale = 1, .configureSize = {640, 480}};
    ScriptedCompositor handing(handingDir, "handing", settings);
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(connection, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    (handingDir / "handing").native().copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0)
        << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(Launch(settings, {"WAYLAND_SOCKET=3"}, connection));
    ::close(connection);
    // Both compositors served until `done` holds, glyfon ends or 30 s pass.
    const auto until = Clock::now() + 30s;
    const auto serveBoth = [&](const std::function<bool()>& done) {
        while (!done() && Clock::now() < until && !glyfon_.Poll()) {
            handing.Serve(25);
            compositor_->Serve(25);
        }
    };
    serveBoth([&] { return handing.Shown() || compositor_->Shown(); });
    EXPECT_TRUE(handing.Shown()) << "glyfon showed no window on the compositor that handed it its "
                                    "connection; it said:\n"
                                 << GlyfonSaid();
    EXPECT_FALSE(compositor_->Shown())
        << "glyfon showed its window on the compositor that WAYLAND_DISPLAY names";
    // And the window there is glyfon's: a tap on its background ends it.
    ASSERT_TRUE(handing.Shown());
    ASSERT_TRUE(handing.TouchDown(0, 5, 5)) << "glyfon has no touch device there";
    ASSERT_TRUE(handing.TouchUp(0));
    serveBoth([] { return false; });
    const std::optional<EndStatus> ended = glyfon_.Poll();
    ASSERT_TRUE(ended) << "glyfon still runs after a tap on its background";
    EXPECT_TRUE(ended->Exited() && ended->Code() == 0) << "glyfon ended " << ended->Describe();
}

// A run-time error in a handler withdraws the window (its surface committed with no buffer) and
// shows the error in a box, whose loop goes on reading the window's connection. A configure that
// was on its way then is for a surface the compositor has unmapped, and forgotten with its
// configures (as wlroots does): it is not acknowledged, which would be a protocol error that ends
// the program as though the display were lost, with the box on the screen. Here the tap that
// fails the click's handler and a configure come in one message.
TEST_F(UnderScriptedCompositor, AConfigureReadOnceTheWindowIsWithdrawnIsNotAcknowledged) {
    const ScriptedCompositor::Settings settings{
        .mode = {640, 480}, .scale = 1, .configureSize = {640, 480}};
    ASSERT_NO_FATAL_FAILURE(Launch(settings, {}, -1, {GLYFON_FAILING_WINDOW, "click"}));
    ASSERT_TRUE(ServeUntil([this] { return compositor_->Shown(); }))
        << "the failing window showed no buffer; it said:\n"
        << GlyfonSaid();
    ASSERT_NO_FATAL_FAILURE(Tap(0, 5, 5));
    ASSERT_TRUE(compositor_->Configure({640, 480}));
    ASSERT_NO_FATAL_FAILURE(ExpectAnswers("a click's handler failed with a configure on its way"));
    EXPECT_NE(GlyfonSaid().find("glyfon: run-time error: a failure for the test\n"),
              std::string::npos)
        << GlyfonSaid();
}

// A window whose buffer is too large for a compositor's shared memory (a pool's size is 32 bits)
// cannot be shown: glyfon says so in one line and ends with status 1, where it would go on unseen.
// Here 30000x20000 pixels (2.4 GB), and a configure whose size in pixels at scale 2 is beyond an
// int's range, which the line gives as the largest there is.
struct TooLarge {
    const char* name;
    int scale;
    Size configure;
    const char* buffer; // as the line names it
};

class AWindowTooLargeToShow : public UnderScriptedCompositor,
                              public ::testing::WithParamInterface<TooLarge> {};

TEST_P(AWindowTooLargeToShow, EndsItWithOneLine) {
    const TooLarge& given = GetParam();
    ASSERT_NO_FATAL_FAILURE(
        Launch({.mode = {640, 480}, .scale = given.scale, .configureSize = given.configure}, {}));
    ExpectEnds(1,
               std::string("glyfon: cannot make a buffer of ") + given.buffer +
                   " pixels for the window: Value too large for defined data type\n",
               "a configure too large to show");
}

INSTANTIATE_TEST_SUITE_P(
    Configured, AWindowTooLargeToShow,
    ::testing::Values(TooLarge{"TooManyBytes", 1, {30000, 20000}, "30000x20000"},
                      TooLarge{"BeyondAnIntAtScale2", 2, {1 << 30, 100}, "2147483647x200"}),
    [](const ::testing::TestParamInfo<TooLarge>& testCase) { return testCase.param.name; });

// The compositor ends glyfon's own connection, while the toolkit's goes on: glyfon ends with the
// one line that says so, and status 1.
TEST_F(UnderScriptedCompositor, ItsConnectionLostEndsItWithOneLine) {
    ASSERT_NO_FATAL_FAILURE(Start({.mode = {640, 480}, .scale = 1, .configureSize = {640, 480}}));
    compositor_->Disconnect();
    ExpectEnds(1, "glyfon: lost the display\n", "the compositor ended its connection");
}

} // namespace
} // namespace e2e
