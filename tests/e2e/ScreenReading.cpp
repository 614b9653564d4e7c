/*
 * Reads a screenshot of glyfon back into columns of label cells and lists what cannot be right in
 * it. The design table and the label geometry say where each cell lies; StrayPixelFault checks the
 * pixels outside the cells, and readColumn classifies those inside by colour, then checks them
 * against the trail pattern that the first head fixes. Faults are gathered as text instead of
 * stopping the reading, so one screenshot can report several, and Summary shortens the list.
 */
#include "ScreenReading.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace e2e {
namespace {

// A twip is 1/1440 inch, which makes 15 to a pixel at 96 dpi.
constexpr int twipsPerPixel = 15;
constexpr int LabelWidthPx = 255 / twipsPerPixel;  // 17
// Smaller than the label's height of 25, so neighbouring labels overlap by 9 rows and LabelCell
// counts only 16 rows for each but the last.
constexpr int LabelPitchPx = 240 / twipsPerPixel;  // 16
constexpr int LabelHeightPx = 375 / twipsPerPixel; // 25
// Anti-aliased glyph pixels are k * colour; rounding puts them a little off.
constexpr int Tolerance = 3;
// Palette positions in one run, the black one included; the pattern repeats after this many
// labels.
constexpr int TrailLength = 5;

struct Rgb {
    int r, g, b;
};

Rgb at(const QImage& image, int x, int y) {
    const QRgb pixel = image.pixel(x, y);
    return {qRed(pixel), qGreen(pixel), qBlue(pixel)};
}

bool isBlack(Rgb pixel) {
    return pixel.r == 0 && pixel.g == 0 && pixel.b == 0;
}

// k * (0, g, 0): the dark, mid and bright trail colours blended with black.
bool isGreenBlend(Rgb pixel) {
    // Accepts green of any strength; whether it is too bright for its place in the trail is
    // checked in readColumn.
    return pixel.r <= Tolerance && pixel.b <= Tolerance;
}

// k * (192, 255, 192): the head colour blended with black.
bool isHeadBlend(Rgb pixel) {
    // Compares red to green as 192 to 255 by cross-multiplying, without division. For (96,128,96)
    // it is 24480 against 24576, a difference of 96 where 765 is allowed.
    return std::abs(pixel.r - pixel.b) <= Tolerance &&
           std::abs(pixel.r * 255 - pixel.g * 192) <= Tolerance * 255;
}

// The green channel of each trail colour, by palette position (0 black ... 4 head).
constexpr int PaletteGreen[TrailLength] = {0, 128, 192, 255, 255};

// Relies on the values of CellKind running in the same order as PaletteGreen, from Empty at 0 to
// Head at 4.
CellKind kindAt(int position) {
    return static_cast<CellKind>(position);
}

int mod5(int value) {
    // The remainder of a negative number is negative in C++: -1 % 5 is -1, and adding 5 makes it
    // 4.
    return ((value % TrailLength) + TrailLength) % TrailLength;
}

std::string where(const ColumnPlacement& column, int label) {
    return std::string(column.name) + " label " + std::to_string(label);
}

struct CellPixels {
    CellKind kind = CellKind::Empty;
    int maxGreen = 0;
    int nonBlack = 0;
    std::string fault; // a pixel outside the colour's blends
};

// Goes over the cell twice: whether it is a head is known only after all its pixels have been
// seen, and that decides which blend the second pass checks them against.
CellPixels readCell(const QImage& screen, const PixelRect& cell) {
    CellPixels result;
    bool head = false;
    for (int y = cell.y; y < cell.y + cell.height; ++y)
        for (int x = cell.x; x < cell.x + cell.width; ++x) {
            const Rgb pixel = at(screen, x, y);
            if (isBlack(pixel)) continue;
            ++result.nonBlack;
            result.maxGreen = std::max(result.maxGreen, pixel.g);
            // Red tells a head from a trail cell, as bright and head both have a green of 255.
            head = head || pixel.r > Tolerance;
        }
    if (result.nonBlack == 0) return result;
    // Bright stands for any green here; readColumn replaces it by the kind that the cell's
    // distance from the head calls for.
    result.kind = head ? CellKind::Head : CellKind::Bright; // green kinds are told apart later
    // Stops at the first wrong pixel, so a cell reports one fault at most.
    for (int y = cell.y; y < cell.y + cell.height && result.fault.empty(); ++y)
        for (int x = cell.x; x < cell.x + cell.width; ++x) {
            const Rgb pixel = at(screen, x, y);
            if (isBlack(pixel) || (head ? isHeadBlend(pixel) : isGreenBlend(pixel))) continue;
            std::ostringstream text;
            text << "pixel (" << pixel.r << "," << pixel.g << "," << pixel.b << ") at " << x << ","
                 << y << " is no blend of " << (head ? "the head colour" : "a green trail colour");
            result.fault = text.str();
            break;
        }
    return result;
}

// The largest difference, over the visible pitch of two cells of one run, between the upper
// cell's green and the lower one's scaled to the upper cell's colour. The same glyph in
// another trail colour differs by rounding only.
int runMismatch(const QImage& screen, const PixelRect& upper, int upperGreen,
                const PixelRect& lower, int lowerGreen) {
    int worst = 0;
    for (int dy = 0; dy < LabelPitchPx; ++dy)
        for (int dx = 0; dx < LabelWidthPx; ++dx) {
            // With a dark cell (128) above a head (255), a lower green of 200 should appear as 200
            // * 128 / 255, about 100. lowerGreen must not be 0, which holds because the caller
            // passes only cells that are not empty.
            const int expected =
                static_cast<int>(std::lround(at(screen, lower.x + dx, lower.y + dy).g * upperGreen /
                                             static_cast<double>(lowerGreen)));
            worst = std::max(worst, std::abs(at(screen, upper.x + dx, upper.y + dy).g - expected));
        }
    return worst;
}

// Works in order: read the cells, take the phase from the first head, give each green cell its
// kind, then compare the glyphs within each run. The later steps use the kinds that the earlier
// ones set. Faults and the pixel count are added to what the caller already has.
ColumnReading readColumn(const QImage& screen, const ColumnPlacement& column,
                         std::vector<std::string>& faults, int& glyphPixels) {
    const int last = LastLabelIndex(column.height);
    std::vector<CellPixels> cells;
    ColumnReading reading;
    for (int i = 0; i <= last; ++i) {
        cells.push_back(readCell(screen, LabelCell(column, i)));
        glyphPixels += cells.back().nonBlack;
        if (!cells.back().fault.empty())
            faults.push_back(where(column, i) + ": " + cells.back().fault);
        if (cells.back().kind == CellKind::Head) reading.heads.push_back(i);
    }
    // A function and not a stored list, because the kinds in cells still change below; it is
    // called just before returning.
    const auto kinds = [&] {
        std::vector<CellKind> all;
        for (const CellPixels& cell : cells)
            all.push_back(cell.kind);
        return all;
    };
    // Without a head there is nothing to count the trail from, so the green cells stay Bright and
    // the remaining checks are left out.
    if (reading.heads.empty()) {
        faults.push_back(std::string(column.name) + " shows no head");
        reading.cells = kinds();
        return reading;
    }
    // Every label's palette position follows from where the heads are.
    const int headPhase = mod5(reading.heads.front());
    // Gives 4 at the head, falling by one per label upwards. With the first head at label 7 the
    // phase is 2: label 7 gives 4, label 6 gives 3, label 3 gives 0, and so does label 8, where
    // the next run starts.
    const auto position = [&](int label) { return mod5(label - headPhase + 4); };
    for (int head : reading.heads)
        if (mod5(head) != headPhase)
            faults.push_back(where(column, head) + " is a head out of step with label " +
                             std::to_string(reading.heads.front()));

    // The lowest label with a glyph. Empty cells below it are places the glyphs have not reached,
    // and are no fault.
    int lastShown = -1;
    for (int i = 0; i <= last; ++i)
        if (cells[i].kind != CellKind::Empty) lastShown = i;
    for (int i = 0; i <= last; ++i) {
        CellPixels& cell = cells[i];
        const int expected = position(i);
        if (cell.kind == CellKind::Empty) {
            // Before the lowest glyph only the black start of each run is empty.
            if (expected != 0 && i < lastShown)
                faults.push_back(where(column, i) + " is empty inside the glyph runs, expected " +
                                 Name(kindAt(expected)));
            continue;
        }
        if (cell.kind == CellKind::Head) continue;
        // A green cell can stand only at positions 1 to 3; 0 has to be black and 4 has to be the
        // head.
        if (expected == 0 || expected == 4) {
            faults.push_back(where(column, i) + " shows a green glyph where its trail is " +
                             Name(kindAt(expected)));
            continue;
        }
        cell.kind = kindAt(expected);
        // Only too bright is a fault, since blending with black can make a glyph darker than its
        // colour: a mid cell passes up to 192 + 3 = 195.
        if (cell.maxGreen > PaletteGreen[expected] + Tolerance)
            faults.push_back(where(column, i) + " is brighter (green " +
                             std::to_string(cell.maxGreen) + ") than " + Name(cell.kind));
    }
    // The lowest glyph is a head unless the column is full and its end cuts that run short.
    const bool columnFull = lastShown == last || (lastShown == last - 1 && position(last) == 0);
    if (lastShown >= 0 && cells[lastShown].kind != CellKind::Head && !columnFull)
        faults.push_back(where(column, lastShown) + " ends the glyphs but is no head");

    // Each run of cells between black gaps shows one glyph in the trail's colours, checked
    // against its lowest, brightest cell.
    for (int i = 0; i <= lastShown; ++i) {
        if (cells[i].kind == CellKind::Empty) continue;
        int lowest = i;
        // Extends the run down to the cell before the next gap, without passing the last label.
        while (lowest + 1 <= last && cells[lowest + 1].kind != CellKind::Empty)
            ++lowest;
        for (int upper = i; upper < lowest; ++upper) {
            const int mismatch = runMismatch(
                screen, LabelCell(column, upper), PaletteGreen[static_cast<int>(cells[upper].kind)],
                LabelCell(column, lowest), PaletteGreen[static_cast<int>(cells[lowest].kind)]);
            if (mismatch > Tolerance)
                faults.push_back(where(column, upper) + " does not show label " +
                                 std::to_string(lowest) + "'s glyph in " + Name(cells[upper].kind) +
                                 " (off by " + std::to_string(mismatch) + ")");
        }
        // Goes on after this run; otherwise its lower cells would be taken as runs of their own
        // and compared again.
        i = lowest;
    }
    reading.cells = kinds();
    return reading;
}

} // namespace

// Places and sizes in twips, which ColumnRect turns into pixels. ReadScreen reports its columns in
// the order of this table.
const std::vector<ColumnPlacement> DesignColumns = {
    {"ctlGlyfon12", 10200, 5160, 255, 3135}, {"ctlGlyfon11", 5640, 4680, 375, 3375},
    {"ctlGlyfon10", 3480, 3120, 255, 4335},  {"ctlGlyfon9", 1320, 3840, 375, 3015},
    {"ctlGlyfon8", 10680, 3000, 255, 2535},  {"ctlGlyfon7", 9600, 480, 255, 5655},
    {"ctlGlyfon6", 8400, 3240, 375, 4815},   {"ctlGlyfon5", 2160, 6360, 255, 2055},
    {"ctlGlyfon4", 6360, 600, 375, 5295},    {"ctlGlyfon3", 4800, 2280, 255, 3375},
    {"ctlGlyfon2", 2400, 960, 495, 4815},    {"ctlGlyfon1", 600, 360, 375, 4575},
};

// The index of the last label, so a column has one label more than this. A height of 3135 gives
// 25080 / 2010 - 1, about 11.48, hence 11 and twelve labels.
int LastLabelIndex(int heightTwips) {
    return static_cast<int>(std::nearbyint(heightTwips * 8.0 / 2010.0 - 1.0)); // to even
}

PixelRect ColumnRect(const ColumnPlacement& column) {
    return {column.left / twipsPerPixel, column.top / twipsPerPixel, column.width / twipsPerPixel,
            column.height / twipsPerPixel};
}

// The part of a label that the next one leaves visible, cut off at the column's lower edge. In
// ctlGlyfon12, which starts at pixel row 344, label 11 is the last: it starts at 344 + 176 = 520
// and keeps its full 25 rows, while label 10 has 16.
PixelRect LabelCell(const ColumnPlacement& column, int index) {
    const PixelRect area = ColumnRect(column);
    const bool last = index == LastLabelIndex(column.height);
    const int top = area.y + index * LabelPitchPx;
    const int bottom = std::min(top + (last ? LabelHeightPx : LabelPitchPx), area.y + area.height);
    return {area.x, top, std::min(LabelWidthPx, area.width), bottom - top};
}

const char* Name(CellKind kind) {
    switch (kind) {
    case CellKind::Empty:
        return "empty";
    case CellKind::Dark:
        return "dark";
    case CellKind::Mid:
        return "mid";
    case CellKind::Bright:
        return "bright";
    case CellKind::Head:
        return "head";
    }
    // Reached only by a value outside the enumeration, such as a bad cast in kindAt would make.
    return "?";
}

std::string StrayPixelFault(const QImage& screen) {
    // Collects the cells of all columns once, before the walk over the pixels; black pixels are
    // passed over first, which spares most of the searches through this list on a dark screen.
    std::vector<PixelRect> cells;
    for (const ColumnPlacement& column : DesignColumns)
        for (int i = 0; i <= LastLabelIndex(column.height); ++i)
            cells.push_back(LabelCell(column, i));
    int strayPixels = 0;
    std::string first;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const Rgb pixel = at(screen, x, y);
            if (isBlack(pixel)) continue;
            if (std::any_of(cells.begin(), cells.end(),
                            [&](const PixelRect& cell) { return cell.contains(x, y); }))
                continue;
            // Counts each stray pixel but describes only the first, in row order from the top.
            if (strayPixels++ == 0)
                first = "(" + std::to_string(pixel.r) + "," + std::to_string(pixel.g) + "," +
                        std::to_string(pixel.b) + ") at " + std::to_string(x) + "," +
                        std::to_string(y);
        }
    if (strayPixels == 0) return {};
    return std::to_string(strayPixels) + " non-black pixels outside the label cells, the first " +
           first;
}

ScreenReading ReadScreen(const QImage& screen) {
    ScreenReading reading;
    // Runs before the columns are read, so a stray pixel fault heads the list and survives the
    // limit in Summary.
    if (std::string stray = StrayPixelFault(screen); !stray.empty())
        reading.faults.push_back(std::move(stray));
    for (const ColumnPlacement& column : DesignColumns)
        reading.columns.push_back(readColumn(screen, column, reading.faults, reading.glyphPixels));
    return reading;
}

// One fault per line, with the rest as a number: 12 faults and a limit of 10 give ten lines and
// "... and 2 more". No faults give an empty text.
std::string Summary(const std::vector<std::string>& faults, std::size_t limit) {
    std::string text;
    for (std::size_t i = 0; i < faults.size() && i < limit; ++i)
        text += faults[i] + "\n";
    if (faults.size() > limit)
        text += "... and " + std::to_string(faults.size() - limit) + " more\n";
    return text;
}

} // namespace e2e
