// The message box in which a failure that ends the program is shown on a real display.
#pragma once

#include <string>

namespace platform {

// Shows "Run-time error: <message>" and waits until it is dismissed; does nothing without a
// real display (the offscreen toolkit of the tests).
void showFailureMessage(const std::string& message);

} // namespace platform
