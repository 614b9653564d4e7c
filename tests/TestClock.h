// The runtime's timers driven by a clock the test moves on, in place of the real time.
#pragma once

#include "platform/EventLoop.h"
#include "platform/Timer.h"

#include <chrono>
#include <stdexcept>

// Every timer on the test clock while this lives (nested ones share the one clock).
class TestClock {
public:
    TestClock() {
        if (holders()++ == 0) platform::Timer::useTestClock(true);
    }
    ~TestClock() {
        if (--holders() == 0) platform::Timer::useTestClock(false);
    }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    // Moves the clock on: each timer due on the way raises its event, in order, through the
    // runtime, as the event loop would. An ended runtime would drop every event unseen.
    static void Advance(std::chrono::milliseconds span) {
        if (platform::hasEnded())
            throw std::logic_error("the runtime has ended: nothing would run");
        platform::Timer::advanceTestClock(span);
    }

private:
    static int& holders() {
        static int count = 0;
        return count;
    }
};
