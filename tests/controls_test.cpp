// The runtime's controls: the labels collection, windowless labels and their repaint requests,
// the label array and the timer.
#include "TestClock.h"

#include "platform/Controls.h"
#include "platform/Error.h"
#include "platform/Label.h"
#include "platform/LabelArray.h"
#include "platform/Timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using platform::ControlClass;
using platform::TwipsRect;

namespace {

struct ControlsFixture : testing::Test {
    std::vector<TwipsRect> repaints;
    platform::Controls controls{[this](const TwipsRect& rect) { repaints.push_back(rect); },
                                "Sans"};

    // A shown label at a known place, with the repaints of setting it up forgotten.
    platform::Label& shownLabel(const std::string& name) {
        platform::Label& label = controls.Add(ControlClass::Label, name);
        label.Width(255);
        label.Height(375);
        label.Top(480);
        label.Caption("A");
        label.Visible(true);
        repaints.clear();
        return label;
    }
};

// Names are unique within one collection, ignoring case, and found again by name.
TEST_F(ControlsFixture, AddRefusesATakenName) {
    platform::Label& first = controls.Add(ControlClass::Label, "lbl0");
    EXPECT_THROW(controls.Add(ControlClass::Label, "lbl0"), platform::Error);
    EXPECT_THROW(controls.Add(ControlClass::Label, "LBL0"), platform::Error);
    EXPECT_EQ(&controls("Lbl0"), &first);
    EXPECT_EQ(controls.Count(), 1U);
    EXPECT_THROW(controls("lbl1"), platform::Error);

    platform::Controls other{[](const TwipsRect&) {}, "Sans"};
    EXPECT_NO_THROW(other.Add(ControlClass::Label, "lbl0")); // another container, another name
}

TEST_F(ControlsFixture, NewLabelsAreHiddenAndTakeTheDefaultFont) {
    const platform::Label& label = controls.Add(ControlClass::Label, "lbl0");
    EXPECT_FALSE(label.Visible());
    EXPECT_EQ(label.FontName(), "Sans");
    EXPECT_TRUE(repaints.empty());
}

// Reads return exactly what was written, whatever the value.
TEST_F(ControlsFixture, LabelReadsBackWhatWasWritten) {
    platform::Label& label = controls.Add(ControlClass::Label, "lbl0");
    label.ForeColor(0x12345678);
    label.Caption("~");
    label.FontName("Times New Roman");
    label.Alignment(2);
    EXPECT_EQ(label.ForeColor(), 0x12345678U);
    EXPECT_EQ(label.Caption(), "~");
    EXPECT_EQ(label.FontName(), "Times New Roman");
    EXPECT_EQ(label.Alignment(), 2);
    EXPECT_THROW(label.Alignment(3), platform::Error);
    EXPECT_THROW(label.Width(-1), platform::Error);
}

// A change repaints that label's rectangle once; an unchanged value repaints nothing.
TEST_F(ControlsFixture, OnlyChangesRepaintAndOnlyTheLabel) {
    platform::Label& label = shownLabel("lbl2");
    const TwipsRect rect{0, 480, 255, 375};

    label.Caption("A");
    label.ForeColor(label.ForeColor());
    label.Top(480);
    label.Visible(true);
    EXPECT_TRUE(repaints.empty());

    label.Caption("B");
    label.ForeColor(0x00FF00);
    EXPECT_EQ(repaints, (std::vector<TwipsRect>{rect, rect}));

    repaints.clear();
    label.Top(720); // the old place and the new one
    EXPECT_EQ(repaints, (std::vector<TwipsRect>{rect, TwipsRect{0, 720, 255, 375}}));
}

// What cannot be seen asks for no repaint: a hidden label, or the colour of an empty caption.
TEST_F(ControlsFixture, InvisibleChangesRepaintNothing) {
    platform::Label& label = shownLabel("lbl0");
    label.Caption("");
    repaints.clear();
    label.ForeColor(0x00C000);
    EXPECT_TRUE(repaints.empty());

    label.Visible(false);
    EXPECT_EQ(repaints.size(), 1U); // what it covered shows again
    repaints.clear();
    label.Caption("Z");
    label.Top(0);
    EXPECT_TRUE(repaints.empty());
}

// ZOrder brings a label in front of its siblings: painted last.
TEST_F(ControlsFixture, ZOrderBringsToFront) {
    const platform::Label& a = controls.Add(ControlClass::Label, "a");
    platform::Label& b = controls.Add(ControlClass::Label, "b");
    platform::Label& c = shownLabel("c");
    using Order = std::vector<const platform::Label*>;
    EXPECT_EQ(controls.paintOrder(), (Order{&a, &b, &c}));
    c.ZOrder(); // already in front
    EXPECT_TRUE(repaints.empty());
    b.ZOrder();
    EXPECT_EQ(controls.paintOrder(), (Order{&a, &c, &b}));
    c.ZOrder();
    EXPECT_EQ(controls.paintOrder(), (Order{&a, &b, &c}));
    EXPECT_EQ(repaints.size(), 1U); // c moved in front of b
}

// The order follows every move and add in turn, read between them or not: a label moved twice
// goes where its last move put it, a label added after moves goes in front of them, and one
// already in front asks for no repaint.
TEST_F(ControlsFixture, ZOrderFollowsMovesAndAddsInTurn) {
    using Order = std::vector<const platform::Label*>;
    platform::Label& a = shownLabel("a");
    platform::Label& b = shownLabel("b");
    platform::Label& c = shownLabel("c");
    platform::Label& d = shownLabel("d");
    b.ZOrder();
    a.ZOrder();
    EXPECT_EQ(controls.paintOrder(), (Order{&c, &d, &b, &a}));
    b.ZOrder();
    const platform::Label& e = controls.Add(ControlClass::Label, "e");
    c.ZOrder();
    repaints.clear();
    c.ZOrder(); // in front already, though the order was not read since it went there
    EXPECT_TRUE(repaints.empty());
    EXPECT_EQ(controls.paintOrder(), (Order{&d, &a, &b, &e, &c}));

    // A re-layout brings each label to the front in turn, and again: the order it started in.
    std::vector<platform::Label*> stack;
    platform::Controls column{[](const TwipsRect&) {}, "Sans"};
    for (int i = 0; i < 100; ++i)
        stack.push_back(&column.Add(ControlClass::Label, "lbl" + std::to_string(i)));
    for (int pass = 0; pass < 3; ++pass)
        for (platform::Label* label : stack)
            label->ZOrder();
    EXPECT_EQ(column.paintOrder(), Order(stack.begin(), stack.end()));
}

// The label array: bounds checked, empty array refused, redimension keeps what it holds.
TEST_F(ControlsFixture, LabelArrayChecksBoundsAndEmptySlots) {
    platform::LabelArray array;
    EXPECT_FALSE(array.isAllocated());
    EXPECT_THROW(array(0), platform::Error);
    EXPECT_THROW(array.UBound(), platform::Error);

    array.RedimPreserve(2);
    EXPECT_EQ(array.UBound(), 2);
    EXPECT_THROW(array(1), platform::Error); // empty
    platform::Label& label = controls.Add(ControlClass::Label, "lbl1");
    array.slot(1) = &label;
    EXPECT_EQ(&array(1), &label);
    EXPECT_THROW(array(3), platform::Error);
    EXPECT_THROW(array(-1), platform::Error);
    EXPECT_THROW(array.slot(3), platform::Error);

    EXPECT_THROW(array.RedimPreserve(-1), platform::Error);
    EXPECT_EQ(array.UBound(), 2); // unchanged
    array.RedimPreserve(0);
    EXPECT_THROW(array(1), platform::Error);
    array.RedimPreserve(4);
    EXPECT_THROW(array(1), platform::Error); // dropped array come back empty
}

// The timer: enabled at its design interval; 0 stops it; a negative value is refused.
TEST(Timer, IntervalValues) {
    int ticks = 0;
    platform::Timer timer(120, [&ticks] { ++ticks; });
    EXPECT_EQ(timer.Interval(), 120);
    EXPECT_TRUE(timer.isActive());

    timer.Interval(0);
    EXPECT_EQ(timer.Interval(), 0);
    EXPECT_FALSE(timer.isActive());

    EXPECT_THROW(timer.Interval(-1), platform::Error);
    EXPECT_EQ(timer.Interval(), 0);
    EXPECT_FALSE(timer.isActive());

    timer.Interval(250);
    EXPECT_TRUE(timer.isActive());
    timer.fire();
    EXPECT_EQ(ticks, 1);
}

// On the test clock, exactly: the event comes every Interval from the timer's start (1 ms too), a
// write restarts the countdown from the moment of the write, 0 stops it, and a later write starts
// it.
TEST(Timer, RaisesItsEventEveryIntervalFromItsStart) {
    using std::chrono::milliseconds;
    const TestClock clock;
    int ticks = 0;
    platform::Timer timer(50, [&ticks] { ++ticks; });
    const struct {
        int write; // written before the clock moves on, -1 for none
        int advance;
        int ticks;
    } steps[] = {
        {-1, 49, 0},  {-1, 1, 1},  {-1, 99, 2},  {-1, 1, 3}, // every 50 ms
        {-1, 150, 6}, {-1, 20, 6},                           // at 320 ms, 30 ms before the next
        {50, 49, 6},  {-1, 1, 7},  {-1, 50, 8},              // restarted at 320: 370, 420
        {0, 1000, 8},                                        // stopped
        {30, 29, 8},  {-1, 1, 9},  {-1, 30, 10},             // started again
        {1, 10, 20},  {2, 10, 25},                           // the shortest, each period
    };
    int step = 0;
    for (const auto& [write, advance, expected] : steps) {
        if (write >= 0) timer.Interval(write);
        TestClock::Advance(milliseconds(advance));
        EXPECT_EQ(ticks, expected) << "step " << step;
        ++step;
    }
}

// Timers due at different times run in order of due time; those due together, in the order
// they were made.
TEST(Timer, TimersRunInOrderOfDueTime) {
    const TestClock clock;
    std::string order;
    const platform::Timer a(30, [&order] { order += 'A'; });
    const platform::Timer b(20, [&order] { order += 'B'; });
    const platform::Timer c(30, [&order] { order += 'C'; });
    TestClock::Advance(std::chrono::milliseconds(60));
    EXPECT_EQ(order, "BACBABC"); // 20, 30, 30, 40, 60, 60, 60
}

// From the real event loop: however late a busy machine wakes it, the timer's k-th event never
// comes before k periods have passed since it started (less the millisecond within which
// timers due together run as one).
TEST(Timer, RaisesItsEventFromTheEventLoopNoSoonerThanItsPeriods) {
    using Clock = std::chrono::steady_clock;
    constexpr auto Period = std::chrono::milliseconds(20);
    std::vector<Clock::duration> ticks;
    const Clock::time_point start = Clock::now();
    const platform::Timer timer(Period.count(),
                                [&ticks, start] { ticks.push_back(Clock::now() - start); });
    QElapsedTimer waited;
    waited.start();
    while (ticks.size() < 5 && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_GE(ticks.size(), 5U);
    for (std::size_t k = 1; k <= ticks.size(); ++k)
        EXPECT_GE(ticks[k - 1], static_cast<long>(k) * Period - std::chrono::milliseconds(1))
            << "event " << k;
}

} // namespace
