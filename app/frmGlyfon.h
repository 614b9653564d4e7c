// The program's only window: a black, borderless, maximized surface carrying the twelve glyph
// columns of its design. It sets their tick period when it loads; a click on it ends the program.
#pragma once

#include "platform/Form.h"

class frmGlyfon : public platform::Form {
public:
    frmGlyfon();

private:
    void Form_Click() override;
    void Form_Load() override;
};
