// Reads glyfon's columns off a screenshot: where glyph pixels may be, which trail colour each
// label cell shows, and whether every column's cells form valid glyph runs.
#pragma once

#include <QImage>

#include <string>
#include <vector>

namespace e2e {

// A column as the window's design places it, in twips (15 to a pixel at 96 dpi).
struct ColumnPlacement {
    const char* name;
    int left, top, width, height;
};

// The twelve columns of glyfon's window.
extern const std::vector<ColumnPlacement> DesignColumns;

// The highest label index of a column of this height: height * 8 / 2010 - 1, halves to even.
int LastLabelIndex(int heightTwips);

// Pixel rectangles (x, y, width, height) on a 96 dpi screen.
struct PixelRect {
    int x, y, width, height;
    bool contains(int px, int py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};
PixelRect ColumnRect(const ColumnPlacement& column);
// The part of label `index` that shows: its 16 px pitch, all 25 px for the last label.
PixelRect LabelCell(const ColumnPlacement& column, int index);

enum class CellKind { Empty, Dark, Mid, Bright, Head };
const char* Name(CellKind kind);

struct ColumnReading {
    std::vector<CellKind> cells; // by label index
    std::vector<int> heads;      // label indices of head cells
};

struct ScreenReading {
    std::vector<ColumnReading> columns; // in the order of DesignColumns
    std::vector<std::string> faults;    // empty when the screen is a valid picture of glyfon
    int glyphPixels = 0;                // non-black pixels inside the label cells
};

ScreenReading ReadScreen(const QImage& screen);

// Outside the label cells the screen is exactly black: the window's background, the columns'
// own and whatever the screen showed before glyfon are all told apart from it. Empty when so.
std::string StrayPixelFault(const QImage& screen);

// "a; b; c" of at most `limit` faults, for failure messages.
std::string Summary(const std::vector<std::string>& faults, std::size_t limit = 12);

} // namespace e2e
