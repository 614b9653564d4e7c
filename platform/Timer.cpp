#include "Timer.h"

#include "Error.h"
#include "EventLoop.h"

#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Timers due within this span of the earliest run in its wake-up: intervals are whole
// milliseconds, so timers started in the same millisecond fall due together.
constexpr auto Together = std::chrono::milliseconds(1);

} // namespace

// All timers share one toolkit timer, set for the earliest due time. Timers that fall due
// together (the columns all start in one Load handler) then run in one wake-up of the event loop,
// one handler after another, where a toolkit timer each would wake the loop once each. Due times
// step by whole periods from the start, so a tick that comes late delays no later one, and a
// precise toolkit timer does not stretch periods as coarse ones do (by up to 5%).
struct Timer::Schedule {
    std::vector<Timer*> timers;               // creation order
    std::unique_ptr<QTimer> wake;             // while there are timers
    std::optional<Clock::time_point> testNow; // while tests move the clock
    std::uint64_t runs = 0;                   // of the due timers, so far

    Clock::time_point now() const { return testNow.value_or(Clock::now()); }

    void add(Timer& timer) {
        timers.push_back(&timer);
        if (!wake) {
            wake = std::make_unique<QTimer>();
            wake->setSingleShot(true);
            wake->setTimerType(Qt::PreciseTimer);
            wake->callOnTimeout([this] { expire(); });
        }
    }

    void remove(Timer& timer) {
        std::erase(timers, &timer);
        if (timers.empty()) {
            wake.reset();
            return;
        }
        arm();
    }

    // The active timer due first, among those due by `limit` and not run in `run` (0 for none);
    // of timers due at the same time, the one created first.
    Timer* earliest(Clock::time_point limit, std::uint64_t run = 0) const {
        Timer* first = nullptr;
        for (Timer* timer : timers)
            if (timer->isActive() && timer->due_ <= limit && (run == 0 || timer->lastRun_ != run) &&
                (first == nullptr || timer->due_ < first->due_))
                first = timer;
        return first;
    }

    void arm() const {
        const Timer* first = earliest(Clock::time_point::max());
        if (first == nullptr || testNow) {
            wake->stop();
            return;
        }
        // Rounded up: the toolkit timer counts whole milliseconds and must not come early.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(first->due_ - Clock::now());
        wake->start(std::max(wait, std::chrono::milliseconds(0)));
    }

    // Runs every timer due by now (and within Together of it) once, in order of due time. A timer
    // that missed periods while the loop was busy runs once and keeps its place on its period;
    // one due within Together runs that little early, and its next period is its own (a 1 ms
    // timer's comes a millisecond on, not two).
    void expire() {
        const Clock::time_point current = now();
        const Clock::time_point limit = current + Together;
        const std::uint64_t run = ++runs;
        while (Timer* next = earliest(limit, run)) {
            const Clock::duration period = std::chrono::milliseconds(next->interval_);
            const Clock::duration late = std::max(current - next->due_, Clock::duration::zero());
            next->due_ += period * (late / period + 1);
            next->lastRun_ = run;
            next->fire(); // may start, stop, make or destroy timers: the scan starts over
        }
        if (wake) arm();
    }
};

Timer::Schedule& Timer::schedule() {
    static Schedule timers;
    return timers;
}

Timer::Timer(int designInterval, std::function<void()> onTimer) : onTimer_(std::move(onTimer)) {
    schedule().add(*this);
    Interval(designInterval);
}

Timer::~Timer() {
    schedule().remove(*this);
}

void Timer::Interval(int milliseconds) {
    if (milliseconds < 0) throw Error("invalid timer interval " + std::to_string(milliseconds));
    interval_ = milliseconds;
    if (milliseconds > 0) due_ = schedule().now() + std::chrono::milliseconds(milliseconds);
    schedule().arm();
}

void Timer::fire() {
    dispatch(onTimer_);
}

void Timer::useTestClock(bool use) {
    Schedule& timers = schedule();
    if (use == timers.testNow.has_value()) return;
    if (use) {
        timers.testNow = Clock::now();
    } else {
        const Clock::duration shift = Clock::now() - *timers.testNow;
        for (Timer* timer : timers.timers)
            timer->due_ += shift;
        timers.testNow.reset();
    }
    if (timers.wake) timers.arm();
}

void Timer::advanceTestClock(std::chrono::milliseconds span) {
    Schedule& timers = schedule();
    if (!timers.testNow) throw std::logic_error("the timers are not on the test clock");
    const Clock::time_point until = *timers.testNow + span;
    while (const Timer* next = timers.earliest(until)) {
        timers.testNow = std::max(*timers.testNow, next->due_);
        timers.expire();
    }
    timers.testNow = until;
}

} // namespace platform
