// The animation tick: text moves down one label, a new glyph enters when the top label is at
// the black start of a run, and every colour steps along the trail. The columns tick by their
// own timers, at the design's 120 ms, on the test clock.
#include "ColumnProbe.h"

#include "platform/EventLoop.h"
#include "platform/Library.h"
#include "platform/toolkit/QtColor.h"

#include <QColor>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>

namespace {

// `count` ticks of every fresh column: the test clock moved on by as many design periods.
void tickFresh(int count = 1) {
    TestClock::Advance(count * DesignPeriod);
}

// Replaces the generator's draws with a script for the length of a test.
struct ScriptedDraws {
    explicit ScriptedDraws(std::deque<float> draws) : script(std::move(draws)) {
        platform::setRandomSource([this] {
            EXPECT_FALSE(script.empty()) << "drew more glyphs than expected";
            if (script.empty()) return 0.0F;
            const float next = script.front();
            script.pop_front();
            return next;
        });
    }
    ~ScriptedDraws() { platform::setRandomSource({}); }
    std::deque<float> script;
};

// Draws that give the glyphs X, Y and Z: code = round(r * 78) + 48.
constexpr float DrawOf(char glyph) {
    return static_cast<float>(glyph - 48) / 78.0F;
}

// One cell per label, caption then colour: K black, d dark, m mid, b bright, h head, _ empty.
std::string cells(ctlGlyfon& column) {
    static const std::map<platform::Color, char> letters = {
        {TrailBlack, 'K'}, {TrailDark, 'd'}, {TrailMid, 'm'}, {TrailBright, 'b'}, {TrailHead, 'h'}};
    std::string row;
    for (int i = 0; i <= LastIndex(column); ++i) {
        const platform::Label& label = LabelOf(column, i);
        if (i != 0) row += ' ';
        row += label.Caption().empty() ? "_" : label.Caption();
        const auto letter = letters.find(label.ForeColor());
        row += letter == letters.end() ? '?' : letter->second;
    }
    return row;
}

struct Tick : testing::Test {
    const TestClock clock;
};

// The tick table for highest index 11, replayed with the glyphs X, Y, Z in the order drawn.
TEST_F(Tick, ReplaysTheTableForTwelveLabels) {
    ScriptedDraws draws({DrawOf('X'), DrawOf('Y'), DrawOf('Z')});
    ctlGlyfon column;
    SizeColumn(column, 3135);
    const std::map<int, std::string> expected = {
        {1, "Xh _K _d _m _b _h _K _d _m _b _h _K"},  {2, "Xb Xh _K _d _m _b _h _K _d _m _b _h"},
        {5, "XK Xd Xm Xb Xh _K _d _m _b _h _K _d"},  {6, "Yh XK Xd Xm Xb Xh _K _d _m _b _h _K"},
        {11, "Zh YK Yd Ym Yb Yh XK Xd Xm Xb Xh _K"},
    };
    for (int tick = 1; tick <= 11; ++tick) {
        tickFresh();
        const auto row = expected.find(tick);
        if (row != expected.end()) {
            EXPECT_EQ(cells(column), row->second) << "after tick " << tick;
        }
    }
    EXPECT_TRUE(draws.script.empty());
}

// A draw whose glyph code falls on a half goes to the even neighbour: 0.75 gives x = 58.5 and
// code 48 + 58, "j"; 0.25 gives 19.5 and 48 + 20, "D". Halves up, down or cut off miss one.
TEST_F(Tick, AGlyphCodeOnAHalfGoesToTheEvenNeighbour) {
    const std::pair<float, std::string> cases[] = {{0.75F, "j"}, {0.25F, "D"}};
    for (const auto& [draw, glyph] : cases) {
        ScriptedDraws draws({draw});
        ctlGlyfon column;
        SizeColumn(column, 251.25F); // index 0
        tickFresh();
        EXPECT_EQ(LabelOf(column, 0).Caption(), glyph) << "draw " << draw;
    }
}

// The trail palette, value for value as the design's table has it, with each colour's red,
// green and blue and its successor.
TEST_F(Tick, TheTrailPaletteAndItsSuccessors) {
    const struct {
        platform::Color value;
        int red, green, blue;
        platform::Color successor;
    } table[] = {
        {0x000000, 0, 0, 0, 0xC0FFC0},       {0x008000, 0, 128, 0, 0x000000},
        {0x00C000, 0, 192, 0, 0x008000},     {0x00FF00, 0, 255, 0, 0x00C000},
        {0xC0FFC0, 192, 255, 192, 0x00FF00},
    };
    ASSERT_EQ(TrailPalette.size(), std::size(table));
    for (std::size_t position = 0; position < std::size(table); ++position) {
        const auto& row = table[position];
        EXPECT_EQ(TrailPalette[position], row.value) << "position " << position;
        EXPECT_EQ(platform::toQColor(row.value), QColor(row.red, row.green, row.blue));
        EXPECT_EQ(Successor(row.value), row.successor) << "position " << position;
    }
    EXPECT_EQ(TrailBlack, 0x000000U);
    EXPECT_EQ(TrailDark, 0x008000U);
    EXPECT_EQ(TrailMid, 0x00C000U);
    EXPECT_EQ(TrailBright, 0x00FF00U);
    EXPECT_EQ(TrailHead, 0xC0FFC0U);
}

// Before every draw the generator is reseeded from the current local time, so what a column
// draws follows the times it reads: from one state of the generator, the same times give the same
// glyphs, times a millisecond later others. It reads the clock on ticks 1, 6 and 11 only.
TEST_F(Tick, EachDrawIsReseededFromTheTimeItReads) {
    const auto glyphsFrom = [](std::int64_t start) {
        int reads = 0;
        platform::setClock([&reads, start] { return platform::DateTime{start + 600 * reads++}; });
        platform::setGenerator(platform::Pcg32(7));
        ctlGlyfon column;
        SizeColumn(column, 3135);
        tickFresh(11);
        platform::setClock({});
        EXPECT_EQ(reads, 3);
        // The draws of ticks 1, 6 and 11 lie at labels 10, 5 and 0.
        return LabelOf(column, 10).Caption() + LabelOf(column, 5).Caption() +
               LabelOf(column, 0).Caption();
    };
    constexpr std::int64_t Start = 1'700'000'000'000;
    const std::string glyphs = glyphsFrom(Start);
    EXPECT_EQ(glyphs.size(), 3U);
    EXPECT_EQ(glyphsFrom(Start), glyphs);
    EXPECT_NE(glyphsFrom(Start + 1), glyphs);
}

// One label: a new glyph every fifth tick, otherwise only the colour changes.
TEST_F(Tick, OneLabelColumn) {
    ScriptedDraws draws({DrawOf('A'), DrawOf('B')});
    ctlGlyfon column;
    SizeColumn(column, 251.25F); // index 0
    ASSERT_EQ(LastIndex(column), 0);
    const std::string expected[] = {"Ah", "Ab", "Am", "Ad", "AK", "Bh"};
    for (const std::string& row : expected) {
        tickFresh();
        EXPECT_EQ(cells(column), row);
    }
}

// No labels: both passes are empty and nothing fails.
TEST_F(Tick, ColumnWithoutLabelsDoesNothing) {
    ctlGlyfon column;
    SizeColumn(column, 100);
    ASSERT_EQ(LastIndex(column), -1);
    tickFresh();
    EXPECT_FALSE(platform::hasEnded()); // no failure reported
    EXPECT_EQ(column.Controls().Count(), 0U);
}

// A colour outside the palette is kept for ever; a top label of such a colour takes no glyph.
TEST_F(Tick, AColourOutsideThePaletteIsKept) {
    ctlGlyfon column;
    SizeColumn(column, 3135);
    LabelOf(column, 0).ForeColor(0x0000FF);
    LabelOf(column, 3).ForeColor(0x123456);
    tickFresh(12);
    EXPECT_EQ(LabelOf(column, 0).ForeColor(), 0x0000FFU);
    EXPECT_EQ(LabelOf(column, 3).ForeColor(), 0x123456U);
    EXPECT_EQ(LabelOf(column, 0).Caption(), "");
    EXPECT_EQ(LabelOf(column, 4).ForeColor(), TrailPalette[(4 - 12 % 5 + 5) % 5]);
}

// Over many draws every code from 48 to 126 turns up, the two ends about half as often as the
// others (a fixed seed, tolerant bounds).
TEST_F(Tick, GlyphCodesRunFrom48To126WithHalfWeightEnds) {
    platform::setClock([] { return platform::DateTime{1'700'000'000'000}; });
    ctlGlyfon column;
    SizeColumn(column, 251.25F);
    constexpr int Draws = 79'000;
    std::array<int, 256> counts{};
    for (int t = 0; t < Draws * 5; ++t) {
        tickFresh();
        if (t % 5 == 0) ++counts[static_cast<unsigned char>(LabelOf(column, 0).Caption().at(0))];
    }
    platform::setClock({});
    int total = 0;
    for (int code = 0; code < 256; ++code) {
        if (code < 48 || code > 126) {
            EXPECT_EQ(counts[code], 0) << code;
        }
        total += counts[code];
    }
    ASSERT_EQ(total, Draws);
    const double inner = Draws / 78.0; // each inner code's expected share
    for (int code = 49; code <= 125; ++code) {
        EXPECT_GT(counts[code], inner * 0.8) << code;
        EXPECT_LT(counts[code], inner * 1.2) << code;
    }
    for (const int end : {48, 126}) {
        EXPECT_GT(counts[end], inner * 0.5 * 0.75) << end;
        EXPECT_LT(counts[end], inner * 0.5 * 1.25) << end;
    }
}

} // namespace
