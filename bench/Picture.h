// The picture the whole-process comparison programs draw, without glyfon's code: the columns as
// the shipped design places them, the label geometry, the five-shade trail, and each column's
// glyphs and shades ticked as glyfon ticks them. Nothing here is used by glyfon itself.
#pragma once

#include <QChar>
#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace picture {

// Left, top, width, height in twips, as the design places the columns.
struct Placement {
    int left, top, width, height;
};
constexpr Placement Columns[] = {
    {10200, 5160, 255, 3135}, {5640, 4680, 375, 3375},  {3480, 3120, 255, 4335},
    {1320, 3840, 375, 3015},  {10680, 3000, 255, 2535}, {9600, 480, 255, 5655},
    {8400, 3240, 375, 4815},  {2160, 6360, 255, 2055},  {6360, 600, 375, 5295},
    {4800, 2280, 255, 3375},  {2400, 960, 495, 4815},   {600, 360, 375, 4575},
};
constexpr int twipsPerPixel = 15;
constexpr int TickPeriod = 250;
constexpr double FontPointSize = 10.0;

// Dark at the top of a run to the bright head at its bottom; a tick moves each label one back.
const std::array<QColor, 5> Trail = {QColor(0, 0, 0), QColor(0, 128, 0), QColor(0, 192, 0),
                                     QColor(0, 255, 0), QColor(192, 255, 192)};

inline QRect columnRect(const Placement& place) {
    return {place.left / twipsPerPixel, place.top / twipsPerPixel, place.width / twipsPerPixel,
            place.height / twipsPerPixel};
}

// Label `i` of a column, in pixels of the column: each reaches under the next one down.
inline QRect labelRect(std::size_t i) {
    return {0, 240 * static_cast<int>(i) / twipsPerPixel, 255 / twipsPerPixel, 375 / twipsPerPixel};
}

// A column's labels: the glyph each shows (none at first) and its place on the trail.
struct TrailColumn {
    explicit TrailColumn(const Placement& place)
        : glyphs(static_cast<std::size_t>(std::lround(place.height * 8.0 / 2010.0 - 1)) + 1) {
        for (std::size_t i = 0; i < glyphs.size(); ++i)
            shades.push_back(static_cast<int>(i % 5));
    }

    // Text down one label, a new glyph at the top at the black start of a run, every shade one
    // step along the trail.
    void tick(std::mt19937& random) {
        for (std::size_t i = glyphs.size(); i-- > 1;)
            glyphs[i] = glyphs[i - 1];
        if (shades.front() == 0)
            glyphs.front() = QChar(std::uniform_int_distribution<int>(48, 126)(random));
        for (int& shade : shades)
            shade = (shade + 4) % 5;
    }

    std::vector<QChar> glyphs;
    std::vector<int> shades;
};

// Shows the program's window as glyfon shows its own: frameless and maximized.
inline void showLikeGlyfon(QWidget& window, const QString& title) {
    window.setWindowTitle(title);
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.showMaximized();
}

} // namespace picture
