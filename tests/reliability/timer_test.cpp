// A timer that missed several periods (the thread was busy) fires once when the loop comes
// back, not once for every period it missed.
#include "ColumnProbe.h"
#include "LiveRuntime.h"

#include "app/frmGlyfon.h"

#include "platform/Timer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using Probe = ctlGlyfonProbe;
using namespace std::chrono_literals;

namespace {

// Handles whatever events come in for `span`, well under a period of the timers below: a late
// timer fires once in it, a burst would fire several times.
void processEventsFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A 50 ms timer blocked for six periods fires exactly once, and then keeps its period.
TEST(LateTimer, FiresOnceAfterMissingSixPeriods) {
    const int status = reliability::RunInEventLoop([] {
        int fired = 0;
        const platform::Timer timer(50, [&fired] { ++fired; });
        std::this_thread::sleep_for(6 * 50ms);
        processEventsFor(10ms);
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
        processEventsFor(100ms);
        for (platform::UserControl* control : window.Controls()) {
            auto& column = dynamic_cast<ctlGlyfon&>(*control);
            for (int j = 0; j <= Probe::LastIndex(column); ++j)
                ASSERT_EQ(LabelOf(column, j).ForeColor(), TrailPalette[(j + 4) % 5])
                    << "label " << j;
        }
    });
    EXPECT_EQ(status, 0);
}

} // namespace
