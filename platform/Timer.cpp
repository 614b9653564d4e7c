#include "Timer.h"

#include "Error.h"
#include "EventLoop.h"

#include <QTimer>

#include <string>

namespace platform {

struct Timer::Clock {
    QTimer timer;
};

Timer::Timer(int designInterval, std::function<void()> onTimer)
    : clock_(std::make_unique<Clock>()), onTimer_(std::move(onTimer)) {
    clock_->timer.callOnTimeout([this] { Fire(); });
    Interval(designInterval);
}

Timer::~Timer() = default;

void Timer::Interval(int milliseconds) {
    if (milliseconds < 0) throw Error("invalid timer interval " + std::to_string(milliseconds));
    interval_ = milliseconds;
    if (milliseconds == 0) {
        clock_->timer.stop();
        return;
    }
    clock_->timer.start(milliseconds);
}

bool Timer::IsActive() const {
    return clock_->timer.isActive();
}

void Timer::Fire() {
    Dispatch(onTimer_);
}

} // namespace platform
