// The main window: its design, Form_Load's tick period, the click that ends the program, and
// the runtime's start-up and failure report.
#include "ColumnProbe.h"
#include "DesignTable.h"

#include "app/frmGlyfon.h"

#include "platform/Error.h"
#include "platform/EventLoop.h"
#include "platform/Form.h"
#include "platform/Runtime.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The ticks each column of the window has taken (modulo 5).
std::vector<int> ticksTaken(const frmGlyfon& window) {
    std::vector<int> ticks;
    for (platform::UserControl* control : window.Controls())
        ticks.push_back(TicksTaken(dynamic_cast<ctlGlyfon&>(*control)));
    return ticks;
}

// Before Form_Load every column holds its stored 0 and ticks at the design 120 ms; each is in
// place, sized, and has built its shaded label stack.
TEST(Window, CreatesTheTwelveColumnsOfTheDesign) {
    const TestClock clock;
    frmGlyfon window;
    ASSERT_EQ(window.Controls().size(), std::size(Design));
    for (std::size_t n = 0; n < std::size(Design); ++n) {
        const ColumnDesign& expected = Design[n];
        auto& column = dynamic_cast<ctlGlyfon&>(*window.Controls()[n]);
        EXPECT_EQ(&window.control(expected.name), &column);
        EXPECT_EQ(column.Left(), expected.left);
        EXPECT_EQ(column.Top(), expected.top);
        EXPECT_EQ(column.Width(), expected.width);
        EXPECT_EQ(column.Height(), expected.height);
        EXPECT_EQ(LastIndex(column), expected.lastIndex) << expected.name;
        EXPECT_EQ(column.TimerInterval(), 0) << expected.name;
        EXPECT_EQ(LabelOf(column, expected.lastIndex).ForeColor(),
                  TrailPalette[expected.lastIndex % 5]);
    }
    const std::vector<int> none(std::size(Design), 0);
    const std::vector<int> one(std::size(Design), 1);
    TestClock::Advance(DesignPeriod - 1ms);
    EXPECT_EQ(ticksTaken(window), none);
    TestClock::Advance(1ms);
    EXPECT_EQ(ticksTaken(window), one);
}

// After Form_Load every column reads 250 and its timer has restarted at 250 ms: the first tick
// comes 250 ms after the load, not when the design countdown would have ended.
TEST(Window, LoadSetsEveryColumnTo250) {
    const TestClock clock;
    frmGlyfon window;
    int notices = 0;
    for (platform::UserControl* control : window.Controls())
        control->onPropertyChanged([&notices](const std::string&) { ++notices; });
    TestClock::Advance(DesignPeriod / 2);
    window.Load();
    for (platform::UserControl* control : window.Controls())
        EXPECT_EQ(dynamic_cast<ctlGlyfon&>(*control).TimerInterval(), 250);
    EXPECT_EQ(notices, 12);
    for (int tick = 1; tick <= 3; ++tick) {
        TestClock::Advance(249ms);
        EXPECT_EQ(ticksTaken(window), std::vector<int>(12, tick - 1)) << "tick " << tick;
        TestClock::Advance(1ms);
        EXPECT_EQ(ticksTaken(window), std::vector<int>(12, tick)) << "tick " << tick;
    }
}

QWindow* shownWindow() {
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->title() == "Glyfon") return window;
    return nullptr;
}

void send(QWindow* window, QEvent::Type type, QPoint at, Qt::MouseButton button) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? button : Qt::NoButton;
    QMouseEvent event(type, at, window->mapToGlobal(at), button, held, Qt::NoModifier);
    QGuiApplication::sendEvent(window, &event);
}

// ctlGlyfon1 covers x 40..64, y 24..328; the window's left top corner is background.
constexpr QPoint OnColumn(40 + 5, 24 + 5);
constexpr QPoint OnBackground(2, 2);

// Presses and releases that are not a left click on the background.
struct NotAClick {
    const char* what;
    QPoint press;
    QPoint release;
    Qt::MouseButton button;
};
const NotAClick NotClicks[] = {
    {"on a column", OnColumn, OnColumn, Qt::LeftButton},
    {"pressed on a column, released on the background", OnColumn, OnBackground, Qt::LeftButton},
    {"pressed on the background, released on a column", OnBackground, OnColumn, Qt::LeftButton},
    {"right button on the background", OnBackground, OnBackground, Qt::RightButton},
};

// Shown frameless, maximized and full screen over the whole screen (the window manager is asked
// for both, so that it covers panels too); presses on a column and other buttons do nothing, a
// left click on the background ends the program with status 0.
TEST(Window, OnlyAClickOnTheBackgroundEndsTheProgram) {
    std::vector<std::string> endedBy;
    QTimer::singleShot(0, [&] {
        QWindow* window = shownWindow();
        if (window == nullptr) return platform::End(7);
        EXPECT_TRUE(window->flags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(window->windowStates() & Qt::WindowMaximized);
        EXPECT_TRUE(window->windowStates() & Qt::WindowFullScreen);
        EXPECT_EQ(window->geometry(), window->screen()->geometry());
        for (const NotAClick& notClick : NotClicks) {
            send(window, QEvent::MouseButtonPress, notClick.press, notClick.button);
            send(window, QEvent::MouseButtonRelease, notClick.release, notClick.button);
            if (platform::hasEnded()) return endedBy.push_back(notClick.what);
        }
        send(window, QEvent::MouseButtonPress, OnBackground, Qt::LeftButton);
        send(window, QEvent::MouseButtonRelease, OnBackground, Qt::LeftButton);
    });
    QTimer neverHang; // held by the test, so that it cannot end a later one's loop
    neverHang.setSingleShot(true);
    neverHang.callOnTimeout([] { platform::End(9); });
    neverHang.start(10'000);
    EXPECT_EQ(platform::execute([] { return std::make_unique<frmGlyfon>(); }), 0);
    EXPECT_TRUE(endedBy.empty()) << "ended by a press " << endedBy.front();
}

// A window whose Load fails: the runtime reports one line and ends with status 1, and the
// window is never shown.
struct FailingWindow : platform::Form {
    FailingWindow() : Form(platform::FormDesign{.Caption = "Failing"}) {}
    void Form_Load() override { throw platform::Error("no such thing"); }
};

TEST(Window, AFailingHandlerIsReportedAndEndsWithStatus1) {
    testing::internal::CaptureStderr();
    const int status = platform::execute([] { return std::make_unique<FailingWindow>(); });
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, "glyfon: run-time error: no such thing\n");
    for (QWindow* window : QGuiApplication::topLevelWindows())
        EXPECT_FALSE(window->isVisible());
}

} // namespace
