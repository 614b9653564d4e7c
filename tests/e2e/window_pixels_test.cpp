// The shipped window on a private Xvfb, in this process at the device pixel ratio given on the
// command line (--scale=R; the toolkit reads it when it starts, so each ratio is a run of its
// own): after every tick, the window's pixels read back from the server equal a fresh paint of
// the whole window in the same state, pixel for pixel, with no paint after the tick's own; and
// so again once the window's native window is made anew.
#include "DisplayReader.h"
#include "ShownWindow.h"
#include "XSession.h"

#include "platform/toolkit/WindowSurface.h"

#include <QApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

namespace {

double scaleArgument = 1.0;

using e2e::Clock;
using e2e::DisplayReader;
using e2e::milliseconds;

constexpr milliseconds Deadline{20000};
// Enough for heads to run down and trails to fade over most cells.
constexpr int Ticks = 24;

class WindowOnServer : public e2e::XSession {
protected:
    void SetUp() override {
        XSession::SetUp();
        if (HasFatalFailure()) return;
        // The same 1024 by 768 logical pixels at every ratio: every column shows.
        e2e::ServerOptions screen;
        screen.width = static_cast<int>(std::lround(1024 * scaleArgument));
        screen.height = static_cast<int>(std::lround(768 * scaleArgument));
        StartServer(screen);
        if (HasFatalFailure()) return;
        qputenv("DISPLAY", QByteArray::fromStdString(DisplayName()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_SCALE_FACTOR", QByteArray::number(scaleArgument));
        toolkit_ = std::make_unique<QApplication>(argc_, argv_);
        reader_ = std::make_unique<DisplayReader>(DisplayName());
        ASSERT_TRUE(reader_->Connected());
        window_ = std::make_unique<frmGlyfon>();
        window_->Load(); // every column's timer at 250 ms, on the test clock
    }

    void TearDown() override {
        window_.reset();
        reader_.reset();
        toolkit_.reset();
        XSession::TearDown();
    }

    platform::WindowSurface& Surface() const { return window_->nativeSurface(); }

    // Shows the window as the program does, and waits until it covers the screen.
    void ShowCovering() {
        window_->Show();
        const QSize screen = Surface().screen()->geometry().size() * scaleArgument;
        for (const auto end = Clock::now() + Deadline; Clock::now() < end;) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            if (Surface().isExposed() &&
                reader_->WindowSize(static_cast<std::uint32_t>(Surface().winId())) == screen)
                return;
        }
        FAIL() << "the window never covered the screen";
    }

    // Whether, by a deadline and with no more paints, the window shows what a whole paint of
    // it paints now.
    std::string ShownAsWhole() {
        const auto native = static_cast<std::uint32_t>(Surface().winId());
        const QSize size = reader_->WindowSize(native);
        const QImage whole = Surface().grab();
        if (whole.width() < size.width() || whole.height() < size.height())
            return "a whole paint is smaller than the window";
        std::string difference;
        for (const auto end = Clock::now() + Deadline; Clock::now() < end;) {
            difference = e2e::Difference(reader_->Pixels(native, QRect(QPoint(0, 0), size)), whole);
            if (difference.empty()) break;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return difference;
    }

    // Ticks every column once and lets the window paint, as one wake-up of the program does.
    static void Tick() {
        TestClock::Advance(milliseconds(250));
        QApplication::processEvents();
    }

    void ExpectEveryTickShown() {
        // The server draws the paints: the window has no image of its own.
        ASSERT_EQ(Surface().shownImage(), nullptr);
        ASSERT_EQ(ShownAsWhole(), "") << "as first painted";
        const QImage first = Surface().grab();
        for (int tick = 1; tick <= Ticks; ++tick) {
            Tick();
            ASSERT_EQ(ShownAsWhole(), "") << "after tick " << tick;
        }
        EXPECT_NE(e2e::Difference(Surface().grab(), first), "") << "the ticks changed nothing";
    }

private:
    char name_[20] = "glyfon_x11_window";
    char* argv_[2] = {name_, nullptr};
    int argc_ = 1;
    std::unique_ptr<QApplication> toolkit_;
    std::unique_ptr<DisplayReader> reader_;
    TestClock clock_; // only the test ticks the columns
    FixedDraws draws_;
    std::unique_ptr<frmGlyfon> window_;
};

TEST_F(WindowOnServer, ShowsEveryTickAsAWholePaint) {
    ShowCovering();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NEAR(Surface().devicePixelRatio(), scaleArgument, 1e-9);
    ExpectEveryTickShown();
}

// A native window made anew has a canvas of its own, which must make its own copies of the
// pictures that the last canvas held.
TEST_F(WindowOnServer, ShowsEveryTickAsAWholePaintInAWindowMadeAnew) {
    ShowCovering();
    ASSERT_FALSE(HasFatalFailure());
    for (int tick = 0; tick < 4; ++tick)
        Tick();
    Surface().destroy();
    ShowCovering();
    ASSERT_FALSE(HasFatalFailure());
    ExpectEveryTickShown();
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("--scale=")) scaleArgument = std::stod(argument.substr(8));
    }
    return RUN_ALL_TESTS();
}
