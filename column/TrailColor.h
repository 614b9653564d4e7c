// The five colours of a glyph trail, dark at its top to the bright head at its bottom. A label's
// position in the palette is its place in a run of five; each tick moves it one place back.
#pragma once

#include "platform/Color.h"

#include <array>

enum TrailColor : platform::Color {
    TrailBlack = 0x000000,
    TrailDark = 0x008000,
    TrailMid = 0x00C000,
    TrailBright = 0x00FF00,
    TrailHead = 0xC0FFC0,
};

// The palette by position: label j of a freshly shaded stack has the colour at position j mod 5.
inline constexpr std::array<TrailColor, 5> TrailPalette = {TrailBlack, TrailDark, TrailMid,
                                                           TrailBright, TrailHead};

// The colour that follows `color` on the next tick: the one a position back, wrapping from
// TrailBlack to TrailHead. A colour outside the palette is its own successor.
constexpr platform::Color Successor(platform::Color color) {
    for (std::size_t position = 0; position < TrailPalette.size(); ++position)
        if (TrailPalette[position] == color)
            return TrailPalette[(position + TrailPalette.size() - 1) % TrailPalette.size()];
    return color;
}
