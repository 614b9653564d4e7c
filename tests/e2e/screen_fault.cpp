// Judges a screenshot that a session script took: whether it is the screen's size and shows
// glyfon's window over all of it, black outside the label cells, each cell in a trail colour
// and each column's glyph runs whole, by the checks the X11 desktop cases make; and a trail in
// all four of its colours.
//
//   glyfon_screen_fault SCREENSHOT WIDTHxHEIGHT
//
// Prints nothing and exits with 0 when so; prints what is wrong and exits with 1 when not; 2 when
// it cannot read the picture or its arguments.
#include "ScreenReading.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    int width = 0;
    int height = 0;
    if (argc != 3 || std::sscanf(argv[2], "%dx%d", &width, &height) != 2) {
        std::fprintf(stderr, "usage: glyfon_screen_fault SCREENSHOT WIDTHxHEIGHT\n");
        return 2;
    }
    const QImage screen(QString::fromLocal8Bit(argv[1]));
    if (screen.isNull()) {
        std::fprintf(stderr, "glyfon_screen_fault: cannot read %s\n", argv[1]);
        return 2;
    }
    if (screen.width() != width || screen.height() != height) {
        std::printf("a screenshot of %dx%d, not the screen's %dx%d\n", screen.width(),
                    screen.height(), width, height);
        return 1;
    }
    const e2e::ScreenReading reading = e2e::ReadScreen(screen);
    if (!reading.faults.empty()) {
        std::fputs(e2e::Summary(reading.faults).c_str(), stdout);
        return 1;
    }
    // The first pictures show heads and bright labels only: the colours are judged once a
    // trail shows all four of them.
    for (const e2e::CellKind kind :
         {e2e::CellKind::Dark, e2e::CellKind::Mid, e2e::CellKind::Bright, e2e::CellKind::Head}) {
        const bool shown = std::any_of(
            reading.columns.begin(), reading.columns.end(), [&](const e2e::ColumnReading& column) {
                return std::find(column.cells.begin(), column.cells.end(), kind) !=
                       column.cells.end();
            });
        if (!shown) {
            std::printf("no %s label shows yet\n", e2e::Name(kind));
            return 1;
        }
    }
    return 0;
}
