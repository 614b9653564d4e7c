/*
 * Builds the window in two stages from constant design data. The constructor creates one ctlGlyfon
 * per row of Columns, in table order, with the stored interval of 0. Form_Load then walks the
 * form's controls and sets each column's interval to 250, so the columns get their tick period
 * only when the form loads. A click on the form ends the program through platform::End().
 */
#include "frmGlyfon.h"

#include "column/ctlGlyfon.h"

#include "platform/EventLoop.h"

#include <cstdint>
#include <memory>

namespace {

const platform::FormDesign Design = {
    .Caption = "Glyfon",
    .BackColor = 0x000000,
    .borderless = true,
    .maximized = true,
    .clientWidth = 4680,
    .clientHeight = 3195,
};

struct ColumnDesign {
    platform::ControlPlacement placement;
    std::int32_t storedTimerInterval = 0;
};

// The columns in creation order, placed in twips. They reach beyond the design client size and
// are all seen only because the window is maximized.
const ColumnDesign Columns[] = {
    {{"ctlGlyfon12", 10200, 5160, 255, 3135}, 0}, {{"ctlGlyfon11", 5640, 4680, 375, 3375}, 0},
    {{"ctlGlyfon10", 3480, 3120, 255, 4335}, 0},  {{"ctlGlyfon9", 1320, 3840, 375, 3015}, 0},
    {{"ctlGlyfon8", 10680, 3000, 255, 2535}, 0},  {{"ctlGlyfon7", 9600, 480, 255, 5655}, 0},
    {{"ctlGlyfon6", 8400, 3240, 375, 4815}, 0},   {{"ctlGlyfon5", 2160, 6360, 255, 2055}, 0},
    {{"ctlGlyfon4", 6360, 600, 375, 5295}, 0},    {{"ctlGlyfon3", 4800, 2280, 255, 3375}, 0},
    {{"ctlGlyfon2", 2400, 960, 495, 4815}, 0},    {{"ctlGlyfon1", 600, 360, 375, 4575}, 0},
};

constexpr std::int16_t TickPeriod = 250;

} // namespace

frmGlyfon::frmGlyfon() : Form(Design) {
    for (const ColumnDesign& column : Columns) {
        loadControl(std::make_unique<ctlGlyfon>(), column.placement,
                    {{"TimerInterval", column.storedTimerInterval}});
    }
}

void frmGlyfon::Form_Click() {
    platform::End();
}

void frmGlyfon::Form_Load() {
    for (platform::UserControl* control : Controls()) {
        // The type test keeps TimerInterval from being set on any other kind of control that may
        // be added to the form.
        if (platform::TypeOf<ctlGlyfon>(*control))
            control->setProperty("TimerInterval", TickPeriod);
    }
}
