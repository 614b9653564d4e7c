// The main window: its design, Form_Load's tick period, the click that ends the program, and
// the runtime's start-up and failure report.
#include "ColumnProbe.h"

#include "app/frmGlyfon.h"

#include "platform/Error.h"
#include "platform/Form.h"
#include "platform/Runtime.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using Probe = ctlGlyfonProbe;

namespace {

struct Placement {
    const char* name;
    float left, top, width, height;
    int lastIndex;
};

// The design's columns in creation order, with the highest label index each height gives.
const Placement Design[] = {
    {"ctlGlyfon12", 10200, 5160, 255, 3135, 11}, {"ctlGlyfon11", 5640, 4680, 375, 3375, 12},
    {"ctlGlyfon10", 3480, 3120, 255, 4335, 16},  {"ctlGlyfon9", 1320, 3840, 375, 3015, 11},
    {"ctlGlyfon8", 10680, 3000, 255, 2535, 9},   {"ctlGlyfon7", 9600, 480, 255, 5655, 22},
    {"ctlGlyfon6", 8400, 3240, 375, 4815, 18},   {"ctlGlyfon5", 2160, 6360, 255, 2055, 7},
    {"ctlGlyfon4", 6360, 600, 375, 5295, 20},    {"ctlGlyfon3", 4800, 2280, 255, 3375, 12},
    {"ctlGlyfon2", 2400, 960, 495, 4815, 18},    {"ctlGlyfon1", 600, 360, 375, 4575, 17},
};

// Before Form_Load every column holds its stored 0 and ticks at the design 120 ms; each is in
// place, sized, and has built its shaded label stack.
TEST(Window, CreatesTheTwelveColumnsOfTheDesign) {
    frmGlyfon window;
    ASSERT_EQ(window.Controls().size(), std::size(Design));
    for (std::size_t n = 0; n < std::size(Design); ++n) {
        const Placement& expected = Design[n];
        auto& column = dynamic_cast<ctlGlyfon&>(*window.Controls()[n]);
        EXPECT_EQ(&window.Control(expected.name), &column);
        EXPECT_EQ(column.Left(), expected.left);
        EXPECT_EQ(column.Top(), expected.top);
        EXPECT_EQ(column.Width(), expected.width);
        EXPECT_EQ(column.Height(), expected.height);
        EXPECT_EQ(Probe::LastIndex(column), expected.lastIndex) << expected.name;
        EXPECT_EQ(column.TimerInterval(), 0) << expected.name;
        EXPECT_EQ(Probe::Timer(column).Interval(), 120);
        EXPECT_EQ(LabelOf(column, expected.lastIndex).ForeColor(),
                  TrailPalette[expected.lastIndex % 5]);
    }
}

// After Form_Load every column reads 250 and its timer runs at 250 ms.
TEST(Window, LoadSetsEveryColumnTo250) {
    frmGlyfon window;
    int notices = 0;
    for (platform::UserControl* control : window.Controls())
        control->OnPropertyChanged([&notices](const std::string&) { ++notices; });
    window.Load();
    for (platform::UserControl* control : window.Controls()) {
        auto& column = dynamic_cast<ctlGlyfon&>(*control);
        EXPECT_EQ(column.TimerInterval(), 250);
        EXPECT_EQ(Probe::Timer(column).Interval(), 250);
        EXPECT_TRUE(Probe::Timer(column).IsActive());
    }
    EXPECT_EQ(notices, 12);
}

QWidget* shownWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == "Glyfon") return widget;
    return nullptr;
}

void click(QWidget* target, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

// Shown frameless and maximized; a click on a column does nothing, one on the background ends
// the program with status 0.
TEST(Window, OnlyAClickOnTheBackgroundEndsTheProgram) {
    bool endedByColumnClick = true;
    QTimer::singleShot(0, [&] {
        QWidget* window = shownWindow();
        if (window == nullptr) return platform::End(7);
        EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
        QWidget* column = window->childAt(QPoint(40 + 5, 24 + 5)); // ctlGlyfon1 at 600, 360 twips
        if (column == nullptr) return platform::End(8);
        click(column, QPoint(5, 5));
        endedByColumnClick = platform::HasEnded();
        click(window, QPoint(2, 2));
    });
    QTimer::singleShot(10'000, [] { platform::End(9); }); // never hang
    EXPECT_EQ(platform::Execute([] { return std::make_unique<frmGlyfon>(); }), 0);
    EXPECT_FALSE(endedByColumnClick);
}

// A window whose Load fails: the runtime reports one line and ends with status 1, and the
// window is never shown.
struct FailingWindow : platform::Form {
    FailingWindow() : Form(platform::FormDesign{.Caption = "Failing"}) {}
    void Form_Load() override { throw platform::Error("no such thing"); }
};

TEST(Window, AFailingHandlerIsReportedAndEndsWithStatus1) {
    testing::internal::CaptureStderr();
    const int status = platform::Execute([] { return std::make_unique<FailingWindow>(); });
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, "glyfon: run-time error: no such thing\n");
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible());
}

} // namespace
