// A colour value of the design (0x00BBGGRR, red in the low byte) as the toolkit's colour.
#pragma once

#include "platform/Color.h"

#include <QColor>

namespace platform {

inline QColor toQColor(Color color) {
    return {static_cast<int>(color & 0xFFU), static_cast<int>((color >> 8U) & 0xFFU),
            static_cast<int>((color >> 16U) & 0xFFU)};
}

} // namespace platform
