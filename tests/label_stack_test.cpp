// The column's label stack: how many labels its height holds, their layout and their shading,
// and what later resizes do to them. The stack's highest index shows in its labels: a label is
// made for each index, and a tick (the column's own timer, on the test clock) changes the colour
// of every label in the stack and of none outside it.
#include "ColumnProbe.h"

#include "platform/Error.h"
#include "platform/EventLoop.h"
#include "platform/Label.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

struct LabelStack : testing::Test {
    const TestClock clock;
};

void tickFresh(int count = 1) {
    TestClock::Advance(count * DesignPeriod);
}

// The highest index whose label's colour a tick changes, -1 for none: the last label of the
// stack, even where the column holds labels below it.
int lastLabelATickChanges(ctlGlyfon& column) {
    std::vector<platform::Color> before;
    for (std::size_t i = 0; i < column.Controls().Count(); ++i)
        before.push_back(LabelOf(column, static_cast<int>(i)).ForeColor());
    tickFresh();
    int last = -1;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (LabelOf(column, static_cast<int>(i)).ForeColor() != before[i])
            last = static_cast<int>(i);
    return last;
}

// The colours of labels 0 ... last, top to bottom.
std::vector<platform::Color> colors(ctlGlyfon& column) {
    std::vector<platform::Color> result;
    for (int i = 0; i <= LastIndex(column); ++i)
        result.push_back(LabelOf(column, i).ForeColor());
    return result;
}

std::vector<platform::Color> freshShading(int lastIndex) {
    std::vector<platform::Color> result;
    for (int j = 0; j <= lastIndex; ++j)
        result.push_back(TrailPalette[j % 5]);
    return result;
}

// Heights to highest label index: height * 8 / 2010 - 1, halves to even.
TEST_F(LabelStack, HeightGivesTheHighestIndex) {
    const std::pair<float, int> cases[] = {
        {3135, 11},     {2055, 7},     {5655, 22},   {2010, 7}, {879.375F, 2},
        {1130.625F, 4}, {125.625F, 0}, {125.0F, -1}, {0, -1},
    };
    for (const auto& [height, lastIndex] : cases) {
        ctlGlyfon column;
        SizeColumn(column, height);
        EXPECT_EQ(LastIndex(column), lastIndex) << "height " << height;
        EXPECT_EQ(column.Controls().Count(), static_cast<std::size_t>(lastIndex + 1));
        EXPECT_EQ(column.Height(), height); // read back exactly, in single precision
    }
}

// A height whose index leaves 16 bits fails that step only: the index stays what it was, so a
// fresh column (index 0) gets its one label, and a column of twelve keeps its twelve, laid out
// and shaded afresh, the tick reaching the last.
TEST_F(LabelStack, AnIndexBeyondSixteenBitsKeepsTheIndexBefore) {
    const std::pair<float, int> cases[] = {{0, 0}, {3135, 11}}; // height before, index
    for (const auto& [before, lastIndex] : cases) {
        ctlGlyfon column;
        if (before > 0) {
            SizeColumn(column, before);
            tickFresh();
        }
        SizeColumn(column, 1e7F);
        EXPECT_EQ(LastIndex(column), lastIndex) << "from " << before;
        EXPECT_EQ(colors(column), freshShading(lastIndex)) << "from " << before;
        EXPECT_EQ(lastLabelATickChanges(column), lastIndex) << "from " << before;
    }
}

// A place or size that is no finite number, or beyond what a screen's pixels can hold, is
// refused with the runtime's error, as a negative size is; the column keeps its place, size and
// stack, and no Resize is raised.
TEST_F(LabelStack, PlacesAndSizesThatAreNoFiniteNumberInRangeAreRefused) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float Infinity = std::numeric_limits<float>::infinity();
    const struct {
        float left, top, width, height;
    } cases[] = {
        {0, 0, -1, 3135},       {0, 0, 255, -1},           {0, 0, NaN, 3135},
        {0, 0, 255, NaN},       {0, 0, Infinity, 3135},    {0, 0, 255, Infinity},
        {0, 0, 255, 1e30F},     {0, 0, 1e12F, 3135},       {NaN, 0, 255, 3135},
        {0, NaN, 255, 3135},    {-Infinity, 0, 255, 3135}, {0, 1e30F, 255, 3135},
        {0, -1e30F, 255, 3135},
    };
    for (const auto& [left, top, width, height] : cases) {
        ctlGlyfon column;
        column.Move(15, 30, 255, 2055);
        const std::string tried = std::to_string(left) + ", " + std::to_string(top) + ", " +
                                  std::to_string(width) + ", " + std::to_string(height);
        try {
            column.Move(left, top, width, height);
            ADD_FAILURE() << "Move(" << tried << ") was taken";
        } catch (const platform::Error& error) {
            EXPECT_STREQ(error.what(), "invalid property value") << tried;
        }
        EXPECT_EQ(column.Left(), 15) << tried;
        EXPECT_EQ(column.Top(), 30) << tried;
        EXPECT_EQ(column.Width(), 255) << tried;
        EXPECT_EQ(column.Height(), 2055) << tried;
        EXPECT_EQ(column.Controls().Count(), 8U) << tried;
    }
}

// Label i at Top 240 i, 255 by 375, centred, shown, in Times New Roman, empty, and in front of
// the label above it; the last of 5655 twips ends exactly at the bottom.
TEST_F(LabelStack, LaysOutTheStackFromTheTop) {
    ctlGlyfon column;
    SizeColumn(column, 5655);
    const auto& order = column.Controls().paintOrder();
    ASSERT_EQ(order.size(), 23U);
    for (int i = 0; i <= 22; ++i) {
        const platform::Label& label = LabelOf(column, i);
        EXPECT_EQ(label.rect(), (platform::TwipsRect{0, 240 * i, 255, 375}));
        EXPECT_EQ(label.Name(), "lbl" + std::to_string(i));
        EXPECT_EQ(label.BackColor(), 0x000000U);
        EXPECT_EQ(label.Caption(), "");
        EXPECT_EQ(label.Alignment(), 2);
        EXPECT_EQ(label.FontName(), "Times New Roman");
        EXPECT_TRUE(label.Visible());
        EXPECT_EQ(order[static_cast<std::size_t>(i)], &label);
    }
    EXPECT_EQ(LabelOf(column, 22).Top() + LabelOf(column, 22).Height(), 5655);
}

// The shading: label j has palette position j mod 5.
TEST_F(LabelStack, ShadesEachRunOfFiveFromBlackToHead) {
    using enum TrailColor;
    ctlGlyfon column;
    SizeColumn(column, 3135);
    EXPECT_EQ(colors(column),
              (std::vector<platform::Color>{TrailBlack, TrailDark, TrailMid, TrailBright, TrailHead,
                                            TrailBlack, TrailDark, TrailMid, TrailBright, TrailHead,
                                            TrailBlack, TrailDark}));
}

// A second resize to the same height makes no label, empties every caption and shades afresh.
TEST_F(LabelStack, ASecondResizeClearsAndReshades) {
    ctlGlyfon column;
    SizeColumn(column, 3135);
    tickFresh(7);
    ASSERT_NE(LabelOf(column, 0).Caption(), "");
    SizeColumn(column, 3135);
    EXPECT_EQ(column.Controls().Count(), 12U);
    for (int i = 0; i <= 11; ++i)
        EXPECT_EQ(LabelOf(column, i).Caption(), "") << i;
    EXPECT_EQ(colors(column), freshShading(11));
}

// Shrunk, a column keeps its lower labels in place but stops updating them; grown again it
// takes them back, so the whole stack is shaded and ticks.
TEST_F(LabelStack, ShrinkThenGrowTakesTheLabelsBack) {
    ctlGlyfon column;
    SizeColumn(column, 5655);
    SizeColumn(column, 2055);
    EXPECT_EQ(column.Controls().Count(), 23U);
    EXPECT_TRUE(LabelOf(column, 15).Visible());
    EXPECT_EQ(lastLabelATickChanges(column), 7);

    SizeColumn(column, 5655);
    EXPECT_EQ(column.Controls().Count(), 23U);
    EXPECT_EQ(colors(column), freshShading(22));

    tickFresh(); // would fail on an empty slot
    EXPECT_FALSE(platform::hasEnded());
    for (int j = 0; j <= 22; ++j)
        EXPECT_EQ(LabelOf(column, j).ForeColor(), TrailPalette[(j + 4) % 5]) << j;
}

// Shrunk, the labels beyond the new stack keep what they showed.
TEST_F(LabelStack, ShrinkingLeavesTheDroppedLabelsAlone) {
    ctlGlyfon column;
    SizeColumn(column, 3135);
    tickFresh(12);
    const std::string caption = LabelOf(column, 10).Caption();
    const platform::Color color = LabelOf(column, 10).ForeColor();
    SizeColumn(column, 2055);
    tickFresh();
    EXPECT_EQ(LabelOf(column, 10).Caption(), caption);
    EXPECT_EQ(LabelOf(column, 10).ForeColor(), color);
}

} // namespace
