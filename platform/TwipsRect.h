// A rectangle in twips, as positions and sizes of the design are given.
#pragma once

namespace platform {

struct TwipsRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    friend bool operator==(const TwipsRect&, const TwipsRect&) = default;
};

} // namespace platform
