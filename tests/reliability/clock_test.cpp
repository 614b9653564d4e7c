// The clock stepping back or jumping: every draw reseeds from the local time, and whatever the
// clock does the draws still vary, the codes stay in 48..126 and no tick fails.
#include "ColumnProbe.h"
#include "LiveRuntime.h"

#include "app/frmGlyfon.h"

#include "platform/EventLoop.h"
#include "platform/Library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t Start = 1'700'000'000'000; // milliseconds, a weekday in November 2023
constexpr std::int64_t Hour = 3'600'000;
constexpr std::int64_t Day = 24 * Hour;
constexpr int Ticks = 1'000;
constexpr int JumpAt = 500;

struct ClockCase {
    const char* name;
    std::function<std::int64_t(int tick)> time;
};

const ClockCase ClockCases[] = {
    {"daylight saving steps back an hour",
     [](int t) { return Start + 250 * t - (t >= JumpAt ? Hour : 0); }},
    {"jumps forward three days",
     [](int t) { return Start + 250 * t + (t >= JumpAt ? 3 * Day : 0); }},
    {"the same millisecond every time", [](int) { return Start; }},
    {"goes back a quarter second every tick", [](int t) { return Start - 250 * t; }},
    {"runs before 1970", [](int t) { return -Day + 250 * t; }},
};

// Puts the real clock back however the test ends.
struct ScriptedClock {
    explicit ScriptedClock(const std::int64_t& now) {
        platform::setClock([&now] { return platform::DateTime{now}; });
    }
    ~ScriptedClock() { platform::setClock({}); }
};

// The twelve shipped columns tick in step by their timers, on the test clock, all in the same
// millisecond of the scripted local time; a glyph enters every column's top label on ticks 1, 6,
// 11, ...
TEST(ClockJump, DrawsStillVaryAndStayInRange) {
    for (const ClockCase& clock : ClockCases) {
        SCOPED_TRACE(clock.name);
        const int status = reliability::RunInEventLoop([&clock] {
            std::int64_t now = 0;
            const ScriptedClock scripted(now);
            const TestClock timers;
            frmGlyfon window;
            window.Load();
            std::vector<ctlGlyfon*> columns;
            for (platform::UserControl* control : window.Controls())
                columns.push_back(&dynamic_cast<ctlGlyfon&>(*control));
            ASSERT_EQ(columns.size(), 12U);

            std::vector<std::string> drawsOfColumn(columns.size());
            std::set<char> distinct;
            int ticksWithOneGlyphEverywhere = 0;
            for (int t = 1; t <= Ticks; ++t) {
                now = clock.time(t);
                TestClock::Advance(std::chrono::milliseconds(250)); // each column once
                ASSERT_FALSE(platform::hasEnded()) << "a tick failed: tick " << t;
                if (t % 5 != 1) continue;
                std::set<char> thisTick;
                for (std::size_t n = 0; n < columns.size(); ++n) {
                    const std::string& glyph = LabelOf(*columns[n], 0).Caption();
                    ASSERT_EQ(glyph.size(), 1U) << "tick " << t;
                    const int code = static_cast<unsigned char>(glyph[0]);
                    ASSERT_TRUE(code >= 48 && code <= 126) << "code " << code << " on tick " << t;
                    drawsOfColumn[n] += glyph;
                    thisTick.insert(glyph[0]);
                    distinct.insert(glyph[0]);
                }
                if (thisTick.size() == 1) ++ticksWithOneGlyphEverywhere;
            }
            // 2,400 draws from 79 codes: nearly all turn up, and twelve draws in one millisecond
            // are never all alike.
            EXPECT_GE(distinct.size(), 70U);
            EXPECT_EQ(ticksWithOneGlyphEverywhere, 0);
            for (std::size_t n = 0; n < columns.size(); ++n) {
                const std::string& draws = drawsOfColumn[n];
                std::size_t longestRun = 1;
                std::size_t run = 1;
                for (std::size_t k = 1; k < draws.size(); ++k) {
                    run = draws[k] == draws[k - 1] ? run + 1 : 1;
                    longestRun = std::max(longestRun, run);
                }
                // Seven alike in a row come by chance about once in twenty million runs of this
                // test; draws that repeat themselves run far longer.
                EXPECT_LE(longestRun, 6U) << "column " << n << " repeats itself: " << draws;
            }
        });
        EXPECT_EQ(status, 0);
    }
}

} // namespace
