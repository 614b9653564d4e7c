// The glyph column's shell: the TimerInterval property, its persistence and its timer, watched
// through the runtime: the persistence handlers through UserControl's initNew, Load and Save, the
// timer by the ticks the column takes on the test clock.
#include "ColumnProbe.h"

#include "platform/Error.h"
#include "platform/EventLoop.h"
#include "platform/PropertyBag.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A column with a label stack, its timer on the test clock.
struct Column : testing::Test {
    Column() { SizeColumn(column, 3135); }
    const TestClock clock;
    ctlGlyfon column;
};

// The line the runtime reported for a failure inside `call` (empty if none), with the runtime
// made ready again.
std::string reportedFailure(const std::function<void()>& call) {
    testing::internal::CaptureStderr();
    call();
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(platform::hasEnded(), !line.empty());
    if (platform::hasEnded()) {
        EXPECT_EQ(platform::exitStatus(), 1);
    }
    platform::restart();
    return line;
}

// A new instance reads 250 and a stored one what was stored, while the timer ticks every 120 ms
// from the column's creation: neither initialiser touches it.
TEST(ColumnShell, InitialisedOrLoadedTheTimerKeepsTickingAt120) {
    const struct {
        const char* what;
        std::function<void(ctlGlyfon&)> initialise;
        int reads;
    } cases[] = {
        {"new", [](ctlGlyfon& c) { c.initNew(); }, 250},
        {"stored 0",
         [](ctlGlyfon& c) {
             c.load({{"TimerInterval", std::int32_t{0}}});
         },
         0},
        {"stored \"1000\"",
         [](ctlGlyfon& c) {
             c.load({{"TimerInterval", "1000"}});
         },
         1000},
        {"stored 99.5",
         [](ctlGlyfon& c) {
             c.load({{"TimerInterval", 99.5}});
         },
         100},
        {"nothing stored", [](ctlGlyfon& c) { c.load({}); }, 250},
    };
    const TestClock clock;
    for (const auto& [what, initialise, reads] : cases) {
        ctlGlyfon column;
        initialise(column);
        SizeColumn(column, 3135);
        EXPECT_EQ(column.TimerInterval(), reads) << what;
        TestClock::Advance(DesignPeriod - 1ms);
        EXPECT_EQ(TicksTaken(column), 0) << what;
        TestClock::Advance(1ms);
        EXPECT_EQ(TicksTaken(column), 1) << what;
        TestClock::Advance(DesignPeriod);
        EXPECT_EQ(TicksTaken(column), 2) << what;
    }
}

// A stored value that is no number, or too large, fails the load: the runtime reports it.
TEST_F(Column, AStoredValueThatIsNoNumberFailsTheLoad) {
    EXPECT_EQ(reportedFailure([this] {
                  column.load({{"TimerInterval", "abc"}});
              }),
              "glyfon: run-time error: type mismatch\n");
    EXPECT_EQ(reportedFailure([this] {
                  column.load({{"TimerInterval", 1e12}});
              }),
              "glyfon: run-time error: overflow\n");
}

// Writing stores the value, then restarts the timer with it, then tells the host. At each
// notice the property reads the new value and the old countdown is gone: the design countdown,
// run out during the notice, ticks nothing. The first tick comes a whole new period after the
// write; 0 stops the timer.
TEST_F(Column, WritingStoresThenRestartsTheTimerThenNotifies) {
    struct Notice {
        std::string name;
        int property;
        int ticks;
        bool operator==(const Notice&) const = default;
    };
    std::vector<Notice> notices;
    column.onPropertyChanged([&](const std::string& name) {
        TestClock::Advance(DesignPeriod / 2); // to where the design countdown ends
        notices.push_back({name, column.TimerInterval(), TicksTaken(column)});
    });
    TestClock::Advance(DesignPeriod / 2);
    column.TimerInterval(400);
    EXPECT_EQ(notices, (std::vector<Notice>{{"TimerInterval", 400, 0}}));
    TestClock::Advance(400ms - DesignPeriod / 2 - 1ms);
    EXPECT_EQ(TicksTaken(column), 0);
    TestClock::Advance(1ms);
    EXPECT_EQ(TicksTaken(column), 1);
    TestClock::Advance(400ms);
    EXPECT_EQ(TicksTaken(column), 2);

    column.TimerInterval(0);
    EXPECT_EQ(notices.back(), (Notice{"TimerInterval", 0, 2}));
    EXPECT_EQ(column.TimerInterval(), 0);
    TestClock::Advance(10s);
    EXPECT_EQ(TicksTaken(column), 2);
}

// A value the timer refuses comes back as an error with the field already changed, no notice,
// and the countdown running on as it was.
TEST_F(Column, ARefusedValueLeavesTheFieldChanged) {
    column.TimerInterval(250);
    int notices = 0;
    column.onPropertyChanged([&](const std::string&) { ++notices; });
    TestClock::Advance(100ms);
    EXPECT_THROW(column.TimerInterval(-5), platform::Error);
    EXPECT_EQ(column.TimerInterval(), -5);
    EXPECT_EQ(notices, 0);
    TestClock::Advance(149ms);
    EXPECT_EQ(TicksTaken(column), 0);
    TestClock::Advance(1ms);
    EXPECT_EQ(TicksTaken(column), 1);
}

// By name, as the window sets it: the 16-bit 250 becomes the 32-bit property and the timer's
// period.
TEST_F(Column, PropertyByName) {
    column.setProperty("TimerInterval", std::int16_t{250});
    EXPECT_EQ(column.TimerInterval(), 250);
    EXPECT_EQ(platform::CLng(column.getProperty("timerinterval")), 250);
    TestClock::Advance(249ms);
    EXPECT_EQ(TicksTaken(column), 0);
    TestClock::Advance(1ms);
    EXPECT_EQ(TicksTaken(column), 1);
    EXPECT_THROW(column.setProperty("TimerInterval", "fast"), platform::Error);
    EXPECT_THROW(column.setProperty("Speed", std::int16_t{1}), platform::Error);
}

// Saved, a value equal to the default is not stored; any other is, and loads back.
TEST_F(Column, SaveStoresOnlyWhatDiffersFromTheDefault) {
    platform::PropertyBag bag;
    column.TimerInterval(250);
    column.save(bag);
    EXPECT_FALSE(bag.contains("TimerInterval"));
    column.TimerInterval(0);
    column.save(bag);
    EXPECT_EQ(platform::CLng(bag.ReadProperty("TimerInterval", std::int16_t{250})), 0);
    ctlGlyfon loaded;
    loaded.load(bag);
    EXPECT_EQ(loaded.TimerInterval(), 0);
}

} // namespace
