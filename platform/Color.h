// Colour values as the design stores them: 0x00BBGGRR, red in the low byte.
#pragma once

#include <cstdint>

namespace platform {

using Color = std::uint32_t;

} // namespace platform
