// The shipped window's columns as the design gives them: creation order, name, place and size in
// twips, and the highest label index each height gives.
#pragma once

struct ColumnDesign {
    const char* name;
    float left, top, width, height;
    int lastIndex;
};

inline constexpr ColumnDesign Design[] = {
    {"ctlGlyfon12", 10200, 5160, 255, 3135, 11}, {"ctlGlyfon11", 5640, 4680, 375, 3375, 12},
    {"ctlGlyfon10", 3480, 3120, 255, 4335, 16},  {"ctlGlyfon9", 1320, 3840, 375, 3015, 11},
    {"ctlGlyfon8", 10680, 3000, 255, 2535, 9},   {"ctlGlyfon7", 9600, 480, 255, 5655, 22},
    {"ctlGlyfon6", 8400, 3240, 375, 4815, 18},   {"ctlGlyfon5", 2160, 6360, 255, 2055, 7},
    {"ctlGlyfon4", 6360, 600, 375, 5295, 20},    {"ctlGlyfon3", 4800, 2280, 255, 3375, 12},
    {"ctlGlyfon2", 2400, 960, 495, 4815, 18},    {"ctlGlyfon1", 600, 360, 375, 4575, 17},
};

// Label geometry in a column's twips: label i at Top 240 i, 255 wide, 375 tall.
inline constexpr int LabelPitch = 240;
inline constexpr int LabelWidth = 255;
inline constexpr int LabelHeight = 375;
