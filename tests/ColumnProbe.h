// Test access to a glyph column's handlers and fields, and small helpers to read its labels.
#pragma once

#include "column/TrailColor.h"
#include "column/ctlGlyfon.h"

#include "platform/Controls.h"
#include "platform/Label.h"

#include <string>
#include <vector>

struct ctlGlyfonProbe {
    static void Tick(ctlGlyfon& column) { column.tmr_Timer(); }
    static int LastIndex(const ctlGlyfon& column) { return column.m_LastIndex; }
    static const platform::Timer& Timer(const ctlGlyfon& column) { return column.tmr; }
    static platform::LabelArray& Labels(ctlGlyfon& column) { return column.m_Labels; }
    static void InitProperties(ctlGlyfon& column) { column.UserControl_InitProperties(); }
    static void ReadProperties(ctlGlyfon& column, const platform::PropertyBag& bag) {
        column.UserControl_ReadProperties(bag);
    }
    static void WriteProperties(ctlGlyfon& column, platform::PropertyBag& bag) {
        column.UserControl_WriteProperties(bag);
    }
};

// Label "lbl<i>" of the column, found through its Controls.
inline platform::Label& LabelOf(ctlGlyfon& column, int i) {
    return column.Controls()("lbl" + std::to_string(i));
}

// A column sized to `height` twips at the left top of nothing, as the window would size it.
inline void SizeColumn(ctlGlyfon& column, float height, float width = 255) {
    column.Move(0, 0, width, height);
}
