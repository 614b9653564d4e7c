// The one error type of the runtime: every failing runtime operation raises it, with a short
// message of its own, and the runtime's dispatch point reports it.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Runs one step of a procedure that goes on past its failing steps: a runtime error ends this
// step only and is not reported. Anything else (a fault of the program, not of the step)
// propagates.
template <class Step> void skipOnError(Step&& step) {
    try {
        step();
    } catch (const Error&) {
    }
}

} // namespace platform
