// The glyph column's shell: the TimerInterval property, its persistence and its timer.
#include "ColumnProbe.h"

#include "platform/Error.h"
#include "platform/PropertyBag.h"
#include "platform/Timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Probe = ctlGlyfonProbe;

namespace {

// A new instance reads 250 while its timer keeps its design interval of 120 ms.
TEST(ColumnShell, NewInstanceReads250WhileTheTimerTicksAt120) {
    ctlGlyfon column;
    Probe::InitProperties(column);
    EXPECT_EQ(column.TimerInterval(), 250);
    EXPECT_EQ(Probe::Timer(column).Interval(), 120);
    EXPECT_TRUE(Probe::Timer(column).IsActive());
}

// A stored value is read back as stored; the timer is not touched by it.
TEST(ColumnShell, StoredValuesAreReadWithoutTouchingTheTimer) {
    const std::pair<platform::PropertyBag, int> cases[] = {
        {platform::PropertyBag{{"TimerInterval", std::int32_t{0}}}, 0},
        {platform::PropertyBag{{"TimerInterval", "1000"}}, 1000},
        {platform::PropertyBag{{"TimerInterval", 99.5}}, 100},
        {platform::PropertyBag{}, 250}, // nothing stored: the default
    };
    for (const auto& [stored, expected] : cases) {
        ctlGlyfon column;
        Probe::ReadProperties(column, stored);
        EXPECT_EQ(column.TimerInterval(), expected);
        EXPECT_EQ(Probe::Timer(column).Interval(), 120);
    }
}

TEST(ColumnShell, AStoredValueThatIsNoNumberFails) {
    ctlGlyfon column;
    EXPECT_THROW(Probe::ReadProperties(column, {{"TimerInterval", "abc"}}), platform::Error);
    EXPECT_THROW(Probe::ReadProperties(column, {{"TimerInterval", 1e12}}), platform::Error);
}

// Writing stores the value, then restarts the timer with it, then tells the host: at each
// notice both already hold the new value.
TEST(ColumnShell, WritingStoresThenRestartsTheTimerThenNotifies) {
    ctlGlyfon column;
    struct Notice {
        std::string name;
        int property;
        int timer;
        bool operator==(const Notice&) const = default;
    };
    std::vector<Notice> notices;
    column.OnPropertyChanged([&](const std::string& name) {
        notices.push_back({name, column.TimerInterval(), Probe::Timer(column).Interval()});
    });
    column.TimerInterval(400);
    column.TimerInterval(0); // stops the timer
    EXPECT_EQ(notices, (std::vector<Notice>{{"TimerInterval", 400, 400}, {"TimerInterval", 0, 0}}));
    EXPECT_EQ(column.TimerInterval(), 0);
    EXPECT_FALSE(Probe::Timer(column).IsActive());
}

// A value the timer refuses comes back as an error with the field already changed and no notice.
TEST(ColumnShell, ARefusedValueLeavesTheFieldChanged) {
    ctlGlyfon column;
    column.TimerInterval(250);
    int notices = 0;
    column.OnPropertyChanged([&](const std::string&) { ++notices; });
    EXPECT_THROW(column.TimerInterval(-5), platform::Error);
    EXPECT_EQ(column.TimerInterval(), -5);
    EXPECT_EQ(Probe::Timer(column).Interval(), 250);
    EXPECT_EQ(notices, 0);
}

// By name, as the window sets it: the 16-bit 250 becomes the 32-bit property.
TEST(ColumnShell, PropertyByName) {
    ctlGlyfon column;
    column.SetProperty("TimerInterval", std::int16_t{250});
    EXPECT_EQ(column.TimerInterval(), 250);
    EXPECT_EQ(Probe::Timer(column).Interval(), 250);
    EXPECT_EQ(platform::CLng(column.GetProperty("timerinterval")), 250);
    EXPECT_THROW(column.SetProperty("TimerInterval", "fast"), platform::Error);
    EXPECT_THROW(column.SetProperty("Speed", std::int16_t{1}), platform::Error);
}

// Written back, a value equal to the default is not stored; any other is.
TEST(ColumnShell, WritePropertiesStoresOnlyWhatDiffersFromTheDefault) {
    ctlGlyfon column;
    platform::PropertyBag bag;
    column.TimerInterval(250);
    Probe::WriteProperties(column, bag);
    EXPECT_FALSE(bag.Contains("TimerInterval"));
    column.TimerInterval(0);
    Probe::WriteProperties(column, bag);
    EXPECT_EQ(platform::CLng(bag.ReadProperty("TimerInterval", std::int16_t{250})), 0);
}

} // namespace
