// What a label's picture depends on besides its size: a plain value that the toolkit side is
// handed to draw a label, with no reach back into the label that holds it.
#pragma once

#include "Color.h"

#include <string>

namespace platform {

// A label's alignment values: where its caption goes across its width.
enum class Alignment { LeftJustify = 0, RightJustify = 1, Center = 2 };

struct LabelLook {
    std::string Caption;
    Color ForeColor = 0x000000;
    Color BackColor = 0xF0F0F0;
    std::string FontName;
    int Alignment = 0; // 0 left, 1 right, 2 centred
    friend bool operator==(const LabelLook&, const LabelLook&) = default;
};

} // namespace platform
