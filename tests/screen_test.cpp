// The shipped window on screens of other densities: where its columns and labels sit, what it
// paints there, and that what the incremental paints leave is what a full repaint draws. CTest
// runs this suite once per screen, named on the command line:
//
//   glyfon_screen_tests [--dpi=DPI | --scale=RATIO] [GoogleTest options]
//
// --dpi sets the logical dpi without high-dpi scaling, --scale the device pixel ratio; the toolkit
// takes both from the environment when the application starts, so main() sets it first.
#include "ColumnProbe.h"
#include "DesignTable.h"
#include "ShownWindow.h"

#include "platform/Label.h"
#include "platform/toolkit/ControlSurface.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The screen this run was started for.
std::optional<double> requestedDpi;
std::optional<double> requestedScale;

// The design's twips on this screen: device pixels per twip, from the screen's logical dpi and
// the window's device pixel ratio.
struct Density {
    double dpi;
    double ratio;
    double devicePixels(double twips) const { return twips * dpi / 1440 * ratio; }
    // How far a painted edge may lie from the design's: the window and the label each round
    // their edges to whole logical pixels (half a pixel each), and the device pixel rounds once
    // more.
    double tolerance() const { return ratio + 0.5; }
};

// The window large enough for every column of the design, at this dpi.
QSize windowCoveringTheDesign() {
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    double right = 0;
    double bottom = 0;
    for (const ColumnDesign& column : Design) {
        right = std::max(right, static_cast<double>(column.left + column.width));
        bottom = std::max(bottom, static_cast<double>(column.top + column.height));
    }
    return {static_cast<int>(std::ceil(right * dpi / 1440)) + 8,
            static_cast<int>(std::ceil(bottom * dpi / 1440)) + 8};
}

struct Screen : testing::Test {
    ShownWindow shown{windowCoveringTheDesign()};
    Density screen{QGuiApplication::primaryScreen()->logicalDotsPerInchY(),
                   shown.top.devicePixelRatio()};

    // A background colour of its own for each label of each column, `backColor` below.
    static platform::Color backColor(std::size_t column, int label) {
        return 0x800000U | static_cast<platform::Color>(column + 1) << 8U |
               static_cast<platform::Color>(label + 1);
    }
    void giveEveryCellItsColour() {
        for (std::size_t c = 0; c < std::size(Design); ++c) {
            auto& column = dynamic_cast<ctlGlyfon&>(shown.window.control(Design[c].name));
            for (int i = 0; i <= Design[c].lastIndex; ++i)
                LabelOf(column, i).BackColor(backColor(c, i));
        }
    }
};

// What the design shows at a device pixel, in a column's twips: a label's uncovered part (the
// pitch above the next label, or all of the last label), the column's own background beside or
// below the labels, or outside the column. Pixels too near an edge to tell are `Unsure`.
struct Place {
    enum Kind { Unsure, Outside, Background, InLabel } kind;
    int label = -1;
};

Place placeOf(const Density& screen, const ColumnDesign& column, int x, int y) {
    const double perTwip = screen.devicePixels(1);
    const double tx = (x + 0.5) / perTwip - column.left;
    const double ty = (y + 0.5) / perTwip - column.top;
    const double near = screen.tolerance() / perTwip;
    const auto nearTo = [near](double value, double edge) { return std::abs(value - edge) < near; };
    if (nearTo(tx, 0) || nearTo(tx, column.width) || nearTo(ty, 0) || nearTo(ty, column.height))
        return {Place::Unsure};
    if (tx < 0 || tx > column.width || ty < 0 || ty > column.height) return {Place::Outside};
    if (nearTo(tx, LabelWidth)) return {Place::Unsure};
    const double stackBottom = LabelPitch * column.lastIndex + LabelHeight;
    if (tx > LabelWidth || ty > stackBottom)
        return nearTo(ty, stackBottom) ? Place{Place::Unsure} : Place{Place::Background};
    const int label = std::min(static_cast<int>(ty / LabelPitch), column.lastIndex);
    if (nearTo(ty, LabelPitch * label) || nearTo(ty, LabelPitch * (label + 1)) ||
        nearTo(ty, stackBottom))
        return {Place::Unsure};
    return {Place::InLabel, label};
}

// Whether `pixel` is `color` (0x00BBGGRR) drawn over black at some coverage, as antialiased
// text is: each channel the same fraction of the colour's.
bool isShadeOf(QRgb pixel, platform::Color color) {
    const int channels[] = {static_cast<int>(color & 0xFFU),
                            static_cast<int>((color >> 8U) & 0xFFU),
                            static_cast<int>((color >> 16U) & 0xFFU)};
    const int seen[] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
    const int strongest = static_cast<int>(std::max_element(channels, channels + 3) - channels);
    if (channels[strongest] == 0) return false;
    const double coverage = static_cast<double>(seen[strongest]) / channels[strongest];
    for (int c = 0; c < 3; ++c)
        if (std::abs(seen[c] - coverage * channels[c]) > 3) return false;
    return coverage <= 1;
}

bool isBlack(QRgb pixel) {
    return (pixel & 0xFFFFFFU) == 0;
}

// The run was started on the screen it names: otherwise every other test here checks the
// default screen again and proves nothing.
TEST_F(Screen, RunsOnTheScreenItWasStartedFor) {
    EXPECT_EQ(screen.dpi, requestedDpi.value_or(96));
    EXPECT_EQ(screen.ratio, requestedScale.value_or(1));
}

// Each column covers its design rectangle, to the nearest logical pixel of this dpi.
TEST_F(Screen, ColumnsSitWhereTheDesignPutsThem) {
    const double perTwip = screen.dpi / 1440;
    for (const ColumnDesign& column : Design) {
        const QRect area = shown.window.control(column.name).nativeSurface().geometry();
        const double edges[][2] = {{static_cast<double>(area.left()), column.left},
                                   {static_cast<double>(area.top()), column.top},
                                   {area.right() + 1.0, column.left + column.width},
                                   {area.bottom() + 1.0, column.top + column.height}};
        for (const auto& [pixel, twips] : edges)
            EXPECT_LE(std::abs(pixel - twips * perTwip), 0.5)
                << column.name << ": edge at pixel " << pixel << " for " << twips << " twips";
    }
}

// With every label's background a colour of its own, each pixel of the picture shows the label
// the design puts there, the column's black beside and below the stack, and the window's black
// outside the columns.
TEST_F(Screen, LabelsPaintTheirCellsOfTheDesign) {
    giveEveryCellItsColour();
    const QImage image = shown.shown();
    ASSERT_EQ(image.size(), shown.top.size() * screen.ratio);
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            std::optional<platform::Color> expected = 0x000000; // the window's background
            for (std::size_t c = 0; c < std::size(Design); ++c) {
                const Place place = placeOf(screen, Design[c], x, y);
                if (place.kind == Place::Outside) continue;
                expected.reset();
                if (place.kind == Place::Background) expected = 0x000000;
                if (place.kind == Place::InLabel) expected = backColor(c, place.label);
                break;
            }
            if (!expected) continue;
            const QRgb pixel = image.pixel(x, y);
            if (pixel == qRgb(static_cast<int>(*expected & 0xFFU),
                              static_cast<int>((*expected >> 8U) & 0xFFU),
                              static_cast<int>((*expected >> 16U) & 0xFFU)))
                continue;
            if (++wrong <= 10)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex
                              << (pixel & 0xFFFFFFU) << ", not " << *expected << " (0xBBGGRR)";
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels that differ from the design";
}

// Exactly, at every ratio: a twips edge goes to the nearest logical pixel (halves to the even
// one), that to the nearest device pixel (halves away from zero), each edge on its own, so cells
// that meet in twips meet on the screen. Every device pixel of every column shows the label the
// rule puts there, or the column's black.
TEST_F(Screen, CellsFallExactlyOnTheirDevicePixels) {
    const double perPixel = 1440 / screen.dpi;
    const auto logical = [perPixel](double twips) {
        return static_cast<int>(std::nearbyint(twips / perPixel));
    };
    const auto device = [this](int pixels) {
        return static_cast<int>(std::lround(pixels * screen.ratio));
    };
    giveEveryCellItsColour();
    const QImage image = shown.shown();
    int wrong = 0;
    for (std::size_t c = 0; c < std::size(Design); ++c) {
        const ColumnDesign& column = Design[c];
        const int left = logical(column.left);
        const int top = logical(column.top);
        const QRect area(QPoint(device(left), device(top)),
                         QPoint(device(logical(column.left + column.width)) - 1,
                                device(logical(column.top + column.height)) - 1));
        const int cellRight = device(left + logical(LabelWidth));
        // A label shows from its top to the next one's, the last to its bottom.
        const auto labelTop = [&](int i) { return device(top + logical(LabelPitch * i)); };
        const int stackBottom = device(top + logical(LabelPitch * column.lastIndex + LabelHeight));
        for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y) {
            for (int x = area.left(); x <= area.right() && x < image.width(); ++x) {
                platform::Color expected = 0x000000;
                if (x < cellRight && y < stackBottom) {
                    int label = column.lastIndex;
                    while (labelTop(label) > y)
                        --label;
                    expected = backColor(c, label);
                }
                const QRgb pixel = image.pixel(x, y);
                if (pixel == qRgb(static_cast<int>(expected & 0xFFU),
                                  static_cast<int>((expected >> 8U) & 0xFFU),
                                  static_cast<int>((expected >> 16U) & 0xFFU)))
                    continue;
                if (++wrong <= 10)
                    ADD_FAILURE() << column.name << ": pixel " << x << "," << y << " is "
                                  << std::hex << (pixel & 0xFFFFFFU) << ", not " << expected
                                  << " (0xBBGGRR)";
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "device pixels off their cells";
}

// The trail as laid by the shading, every label given a glyph that is the same left and right:
// each label in a colour of the trail shows its glyph in that colour, inside the uncovered part of
// its cell and centred across it; a black label shows nothing; nothing else is lit.
TEST_F(Screen, EveryColumnShowsItsTrailInsideItsCells) {
    const std::string_view glyphs = "HOXI8";
    for (const ColumnDesign& design : Design) {
        auto& column = dynamic_cast<ctlGlyfon&>(shown.window.control(design.name));
        for (int i = 0; i <= design.lastIndex; ++i)
            LabelOf(column, i).Caption(glyphs.substr(static_cast<std::size_t>(i) % 5, 1));
    }
    const QImage image = shown.shown();
    ASSERT_EQ(image.size(), shown.top.size() * screen.ratio);
    struct Ink {
        int pixels = 0;
        int left = 1 << 30;
        int right = -1;
    };
    std::vector<std::vector<Ink>> inks(std::size(Design));
    for (std::size_t c = 0; c < std::size(Design); ++c)
        inks[c].resize(static_cast<std::size_t>(Design[c].lastIndex) + 1);
    int stray = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (isBlack(pixel)) continue;
            bool inItsLabel = false;
            for (std::size_t c = 0; c < std::size(Design) && !inItsLabel; ++c) {
                const Place place = placeOf(screen, Design[c], x, y);
                if (place.kind != Place::InLabel) continue;
                auto& column = dynamic_cast<ctlGlyfon&>(shown.window.control(Design[c].name));
                if (!isShadeOf(pixel, LabelOf(column, place.label).ForeColor())) continue;
                Ink& ink = inks[c][static_cast<std::size_t>(place.label)];
                ++ink.pixels;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                inItsLabel = true;
            }
            if (!inItsLabel && ++stray <= 10)
                ADD_FAILURE() << "pixel " << x << "," << y << " lit (" << std::hex
                              << (pixel & 0xFFFFFFU) << ") outside a label of its colour";
        }
    }
    EXPECT_EQ(stray, 0) << "lit pixels outside the labels of their colour";
    for (std::size_t c = 0; c < std::size(Design); ++c) {
        auto& column = dynamic_cast<ctlGlyfon&>(shown.window.control(Design[c].name));
        const double cellLeft = screen.devicePixels(Design[c].left);
        const double cellRight = screen.devicePixels(Design[c].left + LabelWidth);
        for (int i = 0; i <= Design[c].lastIndex; ++i) {
            const Ink& ink = inks[c][static_cast<std::size_t>(i)];
            const std::string label = std::string(Design[c].name) + " label " + std::to_string(i);
            if (LabelOf(column, i).ForeColor() == TrailBlack) {
                EXPECT_EQ(ink.pixels, 0) << label;
                continue;
            }
            ASSERT_GT(ink.pixels, 0) << label << " shows no glyph";
            const double leftGap = ink.left - cellLeft;
            const double rightGap = cellRight - (ink.right + 1);
            EXPECT_LE(std::abs(leftGap - rightGap), 2 * screen.tolerance())
                << label << " not centred: " << leftGap << " left of the glyph, " << rightGap
                << " right of it";
        }
    }
}

// Tick after tick, the backing store holds what a full repaint of the window draws.
TEST_F(Screen, IncrementalPaintsMatchAFullRepaint) {
    for (int tick = 1; tick <= 12; ++tick) {
        shown.tickAll();
        const QImage incremental = shown.shown();
        ASSERT_FALSE(incremental.isNull());
        const QImage full = shown.fullRepaint();
        ASSERT_EQ(incremental.size(), full.size());
        int differ = 0;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x)
                differ += incremental.pixel(x, y) != full.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differ, 0) << "pixels that differ after tick " << tick;
    }
}

// The number after `option` in `argument`, if that is what it holds.
std::optional<double> optionValue(std::string_view argument, std::string_view option) {
    if (!argument.starts_with(option)) return std::nullopt;
    const std::string value(argument.substr(option.size()));
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !(number > 0)) return std::nullopt;
    return number;
}

// Sets the environment for the screen that `argument` names; false if it names none.
bool chooseScreen(std::string_view argument) {
    if ((requestedDpi = optionValue(argument, "--dpi="))) {
        setenv("QT_FONT_DPI", std::string(argument.substr(6)).c_str(), 1);
        setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
        return true;
    }
    if ((requestedScale = optionValue(argument, "--scale="))) {
        setenv("QT_SCALE_FACTOR", std::string(argument.substr(8)).c_str(), 1);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv); // takes its own options out
    // Only the screen named here: none of the caller's scaling settings.
    for (const char* setting :
         {"QT_FONT_DPI", "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
          "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI"})
        unsetenv(setting);
    if (argc > 2 || (argc == 2 && !chooseScreen(argv[1]))) {
        std::fprintf(stderr, "usage: glyfon_screen_tests [--dpi=DPI | --scale=RATIO] "
                             "[GoogleTest options]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
