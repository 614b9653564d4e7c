// Timers on the event loop: the shipped window's columns tick at their period; a timer that
// missed several periods (the thread was busy) fires once when the loop comes back, not once for
// every period it missed, and stays on its period; timers that fall due together run in one
// wake-up of the loop, in the order they were started.
#include "ColumnProbe.h"
#include "LiveRuntime.h"

#include "app/frmGlyfon.h"

#include "platform/Timer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Handles the events there are, pass after pass without sleeping, until `done` holds (or two
// seconds have passed). A late timer is handled in the first pass that finds it due: whatever it
// does then, it does in that one pass, however long the machine held the test up.
template <class Done> void processPassesUntil(Done done) {
    const auto giveUp = std::chrono::steady_clock::now() + 2s;
    while (!done() && std::chrono::steady_clock::now() < giveUp)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Handles events, the loop sleeping while there are none, until `done` holds or `limit` has
// passed (a timer of its own wakes the loop then).
template <class Done> void processEventsUntil(Done done, std::chrono::milliseconds limit) {
    QTimer giveUp;
    giveUp.setSingleShot(true);
    giveUp.start(limit);
    while (!done() && giveUp.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A 50 ms timer blocked for six periods fires exactly once, and then keeps its period.
TEST(LateTimer, FiresOnceAfterMissingSixPeriods) {
    const int status = reliability::RunInEventLoop([] {
        int fired = 0;
        const platform::Timer timer(50, [&fired] { ++fired; });
        std::this_thread::sleep_for(6 * 50ms);
        processPassesUntil([&fired] { return fired > 0; });
        EXPECT_EQ(fired, 1);
        // Still alive: the next period brings one more event.
        const auto giveUp = std::chrono::steady_clock::now() + 2s;
        while (fired < 2 && std::chrono::steady_clock::now() < giveUp)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(fired, 2);
    });
    EXPECT_EQ(status, 0);
}

// The shipped window's columns, blocked for seven of their 250 ms periods, each tick once: every
// label's colour is one step along the trail from its shaded start. (Seven, not six: a burst of
// seven or eight ticks lands on another colour, while six would come round to the same one.)
TEST(LateTimer, ShippedColumnsTickOnceAfterABlockedLoop) {
    const int status = reliability::RunInEventLoop([] {
        frmGlyfon window;
        window.Load();
        std::this_thread::sleep_for(7 * 250ms);
        // All columns are overdue, so the pass that ticks the first ticks them all.
        auto& first = dynamic_cast<ctlGlyfon&>(*window.Controls().front());
        processPassesUntil([&first] { return LabelOf(first, 0).ForeColor() != TrailBlack; });
        for (platform::UserControl* control : window.Controls()) {
            auto& column = dynamic_cast<ctlGlyfon&>(*control);
            for (int j = 0; j <= LastIndex(column); ++j)
                ASSERT_EQ(LabelOf(column, j).ForeColor(), TrailPalette[(j + 4) % 5])
                    << "label " << j;
        }
    });
    EXPECT_EQ(status, 0);
}

// On the real clock the shipped window's columns tick four times a second, evenly: the first
// label's colour, which steps on every tick, changes 250 ms after it last changed. Judged by the
// median of twenty gaps, which a loaded machine's late wake-ups (each makes one gap long and the
// next short) leave where it is, and another period (the design's 120 ms kept, or the tick period
// read wrong) moves.
TEST(ShippedTicks, ComeFourTimesASecondEvenly) {
    const int status = reliability::RunInEventLoop([] {
        constexpr std::size_t Gaps = 20;
        frmGlyfon window;
        window.Load();
        auto& first = dynamic_cast<ctlGlyfon&>(*window.Controls().front());
        platform::Color shown = LabelOf(first, 0).ForeColor();
        std::vector<std::chrono::steady_clock::time_point> changes;
        processEventsUntil(
            [&] {
                if (LabelOf(first, 0).ForeColor() != shown) {
                    shown = LabelOf(first, 0).ForeColor();
                    changes.push_back(std::chrono::steady_clock::now());
                }
                return changes.size() > Gaps;
            },
            20s);
        ASSERT_GT(changes.size(), Gaps);
        std::vector<std::chrono::milliseconds> gaps;
        std::string listed;
        for (std::size_t i = 1; i < changes.size(); ++i) {
            gaps.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(changes[i] - changes[i - 1]));
            listed += " " + std::to_string(gaps.back().count());
        }
        std::nth_element(gaps.begin(), gaps.begin() + Gaps / 2, gaps.end());
        const std::chrono::milliseconds median = gaps[Gaps / 2];
        EXPECT_TRUE(median >= 230ms && median <= 270ms)
            << "the median gap between ticks is " << median.count() << " ms; the gaps:" << listed;
    });
    EXPECT_EQ(status, 0);
}

// Five timers started within a millisecond of one another, a little apart, fall due together:
// each period they run one after another in the order they were started, with no sleep of the
// loop between them (a sleep would be a wake-up each).
TEST(TimersDueTogether, RunInOneWakeUpInTheOrderStarted) {
    const int status = reliability::RunInEventLoop([] {
        constexpr int Timers = 5;
        constexpr int Periods = 3;
        int sleeps = 0;
        const QMetaObject::Connection counting =
            QObject::connect(QAbstractEventDispatcher::instance(),
                             &QAbstractEventDispatcher::aboutToBlock, [&sleeps] { ++sleeps; });
        std::vector<std::pair<int, int>> runs; // timer, sleeps of the loop before it ran
        std::vector<std::unique_ptr<platform::Timer>> timers;
        for (int i = 0; i < Timers; ++i)
            timers.push_back(std::make_unique<platform::Timer>(
                0, [&runs, &sleeps, i] { runs.emplace_back(i, sleeps); }));
        // Started 180 us apart: together within a millisecond unless the test itself was held
        // up, in which case it starts them again (a busy machine holds it up now and then, not
        // two hundred times in a row).
        for (int attempt = 0; attempt < 200; ++attempt) {
            const auto first = std::chrono::steady_clock::now();
            for (auto& timer : timers) {
                const auto at = std::chrono::steady_clock::now() + 180us;
                while (std::chrono::steady_clock::now() < at) {
                }
                timer->Interval(40);
            }
            if (std::chrono::steady_clock::now() - first < 950us) break;
        }
        processEventsUntil([&runs] { return runs.size() >= Timers * Periods; }, 5s);
        QObject::disconnect(counting);
        ASSERT_GE(runs.size(), std::size_t{Timers * Periods});
        for (std::size_t period = 0; period < Periods; ++period) {
            // The loop sleeps between periods: the count of sleeps sees wake-ups.
            if (period > 0) {
                EXPECT_GT(runs[period * Timers].second, runs[(period - 1) * Timers].second);
            }
            for (std::size_t i = 0; i < Timers; ++i) {
                const auto [timer, sleepsBefore] = runs[period * Timers + i];
                EXPECT_EQ(timer, static_cast<int>(i)) << "period " << period;
                EXPECT_EQ(sleepsBefore, runs[period * Timers].second)
                    << "timer " << i << " woke the loop on its own in period " << period;
            }
        }
    });
    EXPECT_EQ(status, 0);
}

// A tick that holds the loop up past two periods leaves the later ticks on the timer's period
// from its start: the missed ticks come once when the loop is back (4.9 s), the next at the fifth
// period (5 s, a tenth of a period after the late one), not a whole period after the late one
// (5.9 s). The hold ends at 4.9 s however late the second tick came, and the two are told apart
// half way, at 550 ms after the late one: a loaded machine may wake the loop late by up to 450 ms
// either way.
TEST(LateTimer, LaterTicksStayOnThePeriodFromTheStart) {
    const int status = reliability::RunInEventLoop([] {
        std::vector<std::chrono::steady_clock::time_point> ticks;
        const auto start = std::chrono::steady_clock::now();
        const platform::Timer timer(1000, [&ticks, start] {
            ticks.push_back(std::chrono::steady_clock::now());
            if (ticks.size() == 2) std::this_thread::sleep_until(start + 4900ms);
        });
        processEventsUntil([&ticks] { return ticks.size() >= 4; }, 10s);
        ASSERT_GE(ticks.size(), 4U);
        const auto fourth = std::chrono::duration_cast<std::chrono::milliseconds>(ticks[3] - start);
        EXPECT_GE(fourth.count(), 4999) << "the missed ticks came more than once";
        EXPECT_LT(ticks[3], ticks[2] + 550ms) << "the fourth tick came a period after the third";
    });
    EXPECT_EQ(status, 0);
}

} // namespace
