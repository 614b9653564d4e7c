// The intrinsic timer: raises its Timer event every Interval milliseconds while enabled.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

class Timer {
public:
    // Enabled from the start, counting down the design interval.
    Timer(int designInterval, std::function<void()> onTimer);
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    int Interval() const { return interval_; }
    // Restarts the countdown; 0 stops the timer, a negative value raises an error (a 0 ms timer
    // would spin the processor).
    void Interval(int milliseconds);

    // Counting down: an interval above 0.
    bool isActive() const { return interval_ > 0; }

    // Raises the Timer event as an expiry would, through the runtime's dispatch.
    void fire();

    // Seam for tests: while in use, every timer counts down on a clock that stands still but
    // for advanceTestClock, and the event loop raises no timer event. Leaving it, the timers go
    // on counting down from where the test clock left them.
    static void useTestClock(bool use);
    // Moves the test clock on by `span`, stopping at each due time on the way to raise the timers
    // due then, in order, as the event loop would. Not to be called from a timer's handler.
    static void advanceTestClock(std::chrono::milliseconds span);

private:
    // The runtime's one schedule of all timers (in Timer.cpp).
    struct Schedule;
    static Schedule& schedule();

    // When the event is next raised: whole periods from the last start.
    std::chrono::steady_clock::time_point due_;
    int interval_ = 0;
    // The schedule's last run of due timers that raised this one's event: once a run at most.
    std::uint64_t lastRun_ = 0;
    std::function<void()> onTimer_;
};

} // namespace platform
