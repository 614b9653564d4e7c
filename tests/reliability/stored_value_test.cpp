// A stored design value that cannot become a 32-bit integer: reading it fails, and at start-up
// the runtime reports it in one line and ends with status 1 before anything is on screen.
#include "LiveRuntime.h"
#include "column/ctlGlyfon.h"

#include "platform/Error.h"
#include "platform/EventLoop.h"
#include "platform/Form.h"
#include "platform/PropertyBag.h"
#include "platform/Runtime.h"
#include "platform/UserControl.h"
#include "platform/Variant.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using platform::Variant;

namespace {

struct BadValue {
    Variant stored;
    const char* error; // the runtime's message for it
};

const BadValue BadValues[] = {
    {Variant("abc"), "type mismatch"},     {Variant(1e12), "overflow"},
    {Variant(), "type mismatch"},          {Variant("1e400"), "overflow"},
    {Variant("nan"), "type mismatch"},     {Variant(""), "type mismatch"},
    {Variant(2147483648.0), "overflow"},   {Variant(-2147483649.0), "overflow"},
    {Variant("2147483647.5"), "overflow"},
};

// What ran while the test window was being created and started.
struct Journal {
    std::vector<std::string> events;
    int badColumnLabels = -1; // labels the failing column had built when its window went
};

// A control that notes its persistence and Resize handlers, so that a handler that runs after
// the failure shows up.
struct RecordingControl : platform::UserControl {
    RecordingControl(Journal& journal, std::string name)
        : UserControl(0x000000, 255, 2010), journal_(journal), name_(std::move(name)) {}
    void UserControl_ReadProperties(const platform::PropertyBag&) override {
        journal_.events.push_back(name_ + " ReadProperties");
    }
    void UserControl_Resize() override { journal_.events.push_back(name_ + " Resize"); }
    Journal& journal_;
    std::string name_;
};

// A window of three controls with the bad column in the middle.
struct WindowWithBadColumn : platform::Form {
    WindowWithBadColumn(Journal& journal, const Variant& stored)
        : Form(platform::FormDesign{
              .Caption = "Bad design", .clientWidth = 3000, .clientHeight = 3000}),
          journal_(journal) {
        loadControl(std::make_unique<RecordingControl>(journal, "first"),
                    {"first", 0, 0, 255, 2010}, {});
        auto column = std::make_unique<ctlGlyfon>();
        badColumn_ = column.get();
        loadControl(std::move(column), {"ctlGlyfon1", 300, 0, 255, 3135},
                    {{"TimerInterval", stored}});
        loadControl(std::make_unique<RecordingControl>(journal, "last"),
                    {"last", 600, 0, 255, 2010}, {});
    }
    ~WindowWithBadColumn() override {
        journal_.badColumnLabels = static_cast<int>(badColumn_->Controls().Count());
    }
    void Form_Load() override { journal_.events.push_back("Form_Load"); }
    Journal& journal_;
    ctlGlyfon* badColumn_ = nullptr;
};

// Counts every top-level window that is shown while it is installed.
struct WindowShowCounter : QObject {
    WindowShowCounter() { qApp->installEventFilter(this); }
    ~WindowShowCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A top-level widget is shown through a toolkit window of its own, so this sees both.
        if (event->type() == QEvent::Show && watched->isWindowType() &&
            static_cast<QWindow*>(watched)->parent() == nullptr)
            ++shown;
        return false;
    }
    int shown = 0;
};

// Loading the column from a bad value fails its read handler: the runtime reports the error
// and ends with status 1.
TEST(BadStoredValue, LoadingTheColumnReportsTheRuntimeError) {
    for (const BadValue& bad : BadValues) {
        ctlGlyfon column;
        testing::internal::CaptureStderr();
        column.load({{"TimerInterval", bad.stored}});
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_EQ(output, std::string("glyfon: run-time error: ") + bad.error + "\n");
        EXPECT_TRUE(platform::hasEnded()) << bad.error;
        EXPECT_EQ(platform::exitStatus(), 1) << bad.error;
        platform::restart();
    }
}

// Through start-up: one line on stderr, status 1, the window never shown, Form_Load never run,
// and no handler after the failing read (not the bad column's Resize, nor anything of the last
// control).
TEST(BadStoredValue, StartUpReportsItOnceAndShowsNothing) {
    for (const BadValue& bad : BadValues) {
        SCOPED_TRACE(bad.error);
        Journal journal;
        WindowShowCounter windows;
        const reliability::EndAfter neverHang(5'000, 9); // were it shown, its loop would run on
        testing::internal::CaptureStderr();
        const int status = platform::execute(
            [&] { return std::make_unique<WindowWithBadColumn>(journal, bad.stored); });
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(output, std::string("glyfon: run-time error: ") + bad.error + "\n");
        EXPECT_EQ(windows.shown, 0);
        EXPECT_EQ(journal.events,
                  (std::vector<std::string>{"first ReadProperties", "first Resize"}));
        EXPECT_EQ(journal.badColumnLabels, 0);
    }
}

// The same window with a good stored value starts and shows: the failure above comes from the
// value alone.
TEST(BadStoredValue, AGoodValueStartsTheSameWindow) {
    Journal journal;
    WindowShowCounter windows;
    const reliability::EndAfter endOnceShown(0, 0);
    const int status = platform::execute(
        [&] { return std::make_unique<WindowWithBadColumn>(journal, Variant("250")); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(windows.shown, 1);
    EXPECT_EQ(journal.events,
              (std::vector<std::string>{"first ReadProperties", "first Resize",
                                        "last ReadProperties", "last Resize", "Form_Load"}));
    EXPECT_EQ(journal.badColumnLabels, 12);
}

} // namespace
