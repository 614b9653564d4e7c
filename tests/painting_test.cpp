// How a column paints its labels: opaque cells in z-order, each glyph inside its own pitch, and
// plain background right of the labels.
#include "ColumnProbe.h"
#include "ColumnWindow.h"

#include <QImage>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

bool isBlack(QRgb pixel) {
    return (pixel & 0xFFFFFFU) == 0;
}

// At 96 dpi a label is 17 by 25 pixels on a pitch of 16.
constexpr int Pitch = 16;
constexpr int CellWidth = 17;

// Every glyph, descenders included, stays inside the 240 twips that the next label leaves
// uncovered, and inside the label's width.
TEST(Painting, EveryGlyphStaysInsideItsPitch) {
    ColumnWindow window(375, 255);
    ctlGlyfon& column = window.Column();
    ASSERT_EQ(LastIndex(column), 0);
    platform::Label& label = LabelOf(column, 0);
    label.ForeColor(TrailHead);
    for (int code = 48; code <= 126; ++code) {
        label.Caption(std::string(1, static_cast<char>(code)));
        const QImage image = window.Shown();
        ASSERT_EQ(image.size(), QSize(CellWidth, 25));
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!isBlack(image.pixel(x, y))) {
                    ++ink;
                    EXPECT_LT(y, Pitch) << "glyph " << static_cast<char>(code) << " at row " << y;
                }
        EXPECT_GT(ink, 0) << "glyph " << static_cast<char>(code) << " drew nothing";
    }
}

// Each label covers the lower 135 twips of the one above it; a wider column is background
// right of the labels.
TEST(Painting, LabelsPaintInZOrderOverTheBackground) {
    ColumnWindow window(615, 495); // two labels, 33 pixels wide
    ctlGlyfon& column = window.Column();
    ASSERT_EQ(LastIndex(column), 1);
    LabelOf(column, 0).BackColor(0x0000FF); // red, so the cover shows
    const QImage image = window.Shown();
    ASSERT_EQ(image.size(), QSize(33, 41));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y) & 0xFFFFFFU;
            const bool inLabel0Uncovered = x < CellWidth && y < Pitch;
            EXPECT_EQ(pixel, inLabel0Uncovered ? 0xFF0000U : 0U) << x << "," << y;
        }
    }
}

// Labels laid over one another every way the paint can cut them: each place shows the label in
// front there, whether a label in front cuts a band off the bottom or the top of one behind, a
// corner, or a hole in its middle; after the paints of the changes and after a whole paint.
TEST(Painting, EachPlaceShowsTheLabelInFrontOfIt) {
    struct Layout {
        const char* name;
        std::function<void(ctlGlyfon&)> arrange;
    };
    const Layout layouts[] = {
        {"as laid out", [](ctlGlyfon&) {}},
        {"a corner", [](ctlGlyfon& column) { LabelOf(column, 1).Left(120); }},
        {"the top band", [](ctlGlyfon& column) { LabelOf(column, 0).ZOrder(); }},
        {"a hole",
         [](ctlGlyfon& column) {
             platform::Label& inside = LabelOf(column, 2);
             inside.Width(105);
             inside.Height(105);
             inside.Left(75);
             inside.Top(315);
         }},
    };
    const QRgb backs[] = {0x0000FF, 0x00FF00, 0xFF0000}; // shown red, green, blue
    for (const Layout& layout : layouts) {
        ColumnWindow window(855, 615); // three labels, 41 pixels wide
        ctlGlyfon& column = window.Column();
        ASSERT_EQ(LastIndex(column), 2);
        for (int i = 0; i <= 2; ++i)
            LabelOf(column, i).BackColor(backs[i]);
        layout.arrange(column);
        const QImage shown = window.Shown();
        // The labels in the order they paint, back to front, in pixels (15 twips to one).
        std::vector<std::pair<QRect, QRgb>> order;
        for (const platform::Label* label : column.Controls().paintOrder()) {
            const QRgb back = label->BackColor();
            order.emplace_back(QRect(label->Left() / 15, label->Top() / 15, label->Width() / 15,
                                     label->Height() / 15),
                               qRgb(qBlue(back), qGreen(back), qRed(back)));
        }
        for (const QImage& image : {shown, window.Window().grab()}) {
            ASSERT_EQ(image.size(), QSize(41, 57)) << layout.name;
            int wrong = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    QRgb expected = 0;
                    for (const auto& [rect, colour] : order)
                        if (rect.contains(x, y)) expected = colour & 0xFFFFFFU;
                    wrong += (image.pixel(x, y) & 0xFFFFFFU) != expected ? 1 : 0;
                }
            EXPECT_EQ(wrong, 0) << layout.name << ": pixels unlike the label in front";
        }
    }
}

// Glyphs are drawn in the label's colour, centred in the cell.
TEST(Painting, GlyphsTakeTheLabelsColour) {
    ColumnWindow window(375);
    ctlGlyfon& column = window.Column();
    platform::Label& label = LabelOf(column, 0);
    label.Caption("I"); // a full-width stem reaches the pure colour
    label.ForeColor(TrailBright);
    const QImage image = window.Shown();
    int left = CellWidth;
    int right = -1;
    bool pure = false;
    for (int y = 0; y < Pitch; ++y)
        for (int x = 0; x < CellWidth; ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (isBlack(pixel)) continue;
            EXPECT_EQ(qRed(pixel), 0);
            EXPECT_EQ(qBlue(pixel), 0);
            pure = pure || qGreen(pixel) == 255;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    EXPECT_TRUE(pure);
    EXPECT_LE(std::abs(left - (CellWidth - 1 - right)), 1)
        << "not centred: " << left << ".." << right;
}

} // namespace
