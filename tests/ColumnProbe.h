// Helpers for tests that watch a glyph column through what it shows: its labels found by name,
// the column sized as its window would size it, and its timer driven by a clock the test moves.
#pragma once

#include "TestClock.h"

#include "column/TrailColor.h"
#include "column/ctlGlyfon.h"

#include "platform/Controls.h"
#include "platform/Label.h"

#include <chrono>
#include <stdexcept>
#include <string>

// A column's timer runs at this period until its TimerInterval is written.
constexpr std::chrono::milliseconds DesignPeriod{120};

// One tick of a column whose timer runs at its TimerInterval (written, as the window's Load
// writes it), on the test clock: the clock moved on by that period.
inline void Tick(const ctlGlyfon& column) {
    if (column.TimerInterval() <= 0) throw std::logic_error("the column's timer is stopped");
    TestClock::Advance(std::chrono::milliseconds(column.TimerInterval()));
}

// Label "lbl<i>" of the column, found through its Controls.
inline platform::Label& LabelOf(ctlGlyfon& column, int i) {
    return column.Controls()("lbl" + std::to_string(i));
}

// How many ticks a freshly shaded column has taken, modulo 5: each moves its top label's colour
// one place back along the trail, from black. -1 for a colour off the trail.
inline int TicksTaken(ctlGlyfon& column) {
    const platform::Color top = LabelOf(column, 0).ForeColor();
    for (int ticks = 0; ticks < 5; ++ticks)
        if (TrailPalette[(5 - ticks) % 5] == top) return ticks;
    return -1;
}

// The highest index of a stack that was never made smaller: a label is made for each index.
inline int LastIndex(const ctlGlyfon& column) {
    return static_cast<int>(column.Controls().Count()) - 1;
}

// A column sized to `height` twips at the left top of nothing, as the window would size it.
inline void SizeColumn(ctlGlyfon& column, float height, float width = 255) {
    column.Move(0, 0, width, height);
}
