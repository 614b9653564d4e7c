// The one home of rectangle algebra: a set of pixel rectangles whose union is kept while
// rectangles are added, merged and taken out, and handed to the toolkit as a region.
#include "platform/toolkit/RectSet.h"

#include <QRect>
#include <QRegion>
#include <gtest/gtest.h>

#include <vector>

namespace {

QRegion unionOf(const platform::RectSet& set) {
    QRegion united;
    for (const QRect& rect : set)
        united += rect;
    return united;
}

// The region a paint is given and flushes is the union of its rectangles, in the same form the
// toolkit builds (equal regions compare equal only then): a table of layouts.
TEST(RectSet, KeepsTheUnionOfWhatIsAddedAndGivesItAsTheToolkitsRegion) {
    const struct {
        const char* layout;
        std::vector<QRect> rects;
    } cases[] = {
        {"none", {}},
        {"one", {{3, 4, 10, 20}}},
        {"an empty one among them", {{3, 4, 10, 20}, {50, 50, 0, 10}}},
        {"side by side, same rows", {{0, 0, 5, 5}, {10, 0, 5, 5}}},
        {"touching side by side", {{0, 0, 5, 5}, {5, 0, 5, 5}}},
        {"stacked, touching", {{0, 0, 5, 5}, {0, 5, 5, 5}}},
        {"stacked, overlapping", {{0, 0, 17, 25}, {0, 16, 17, 25}, {0, 32, 17, 25}}},
        {"nested", {{0, 0, 30, 30}, {5, 5, 5, 5}}},
        {"the same twice", {{2, 2, 8, 8}, {2, 2, 8, 8}}},
        {"crossing", {{0, 10, 40, 5}, {15, 0, 5, 30}}},
        {"an L", {{0, 0, 5, 20}, {0, 15, 20, 5}}},
        {"columns of the window, staggered",
         {{680, 344, 17, 201},
          {376, 312, 17, 217},
          {232, 208, 17, 281},
          {88, 256, 17, 201},
          {712, 200, 17, 169},
          {640, 32, 17, 377},
          {560, 216, 17, 313},
          {144, 424, 17, 137},
          {424, 40, 17, 345},
          {320, 152, 17, 217},
          {160, 64, 17, 313},
          {40, 24, 17, 297}}},
        {"bands that part and meet again", {{0, 0, 5, 30}, {10, 0, 5, 10}, {10, 20, 5, 10}}},
    };
    for (const auto& [layout, rects] : cases) {
        QRegion united;
        for (const QRect& rect : rects)
            united += rect;
        platform::RectSet set;
        for (const QRect& rect : rects)
            set.add(rect);
        EXPECT_EQ(set.region(), united) << layout;
        set.merge();
        EXPECT_EQ(set.region(), united) << layout << ", merged";
        EXPECT_EQ(set.bounds(), united.boundingRect()) << layout;
    }
}

// A column's labels, requested one by one from the top or from the bottom, become one
// rectangle: the paint then draws each place once. Where a grown rectangle comes to reach an
// earlier one, merge takes it in.
TEST(RectSet, StackedRectanglesMergeIntoOne) {
    const struct {
        const char* order;
        std::vector<QRect> rects;
        std::size_t added; // rectangles after adding
        QRect merged;      // the one rectangle after merge
    } cases[] = {
        {"top down", {{40, 24, 17, 25}, {40, 40, 17, 25}, {40, 56, 17, 25}}, 1, {40, 24, 17, 57}},
        {"bottom up", {{40, 56, 17, 25}, {40, 40, 17, 25}, {40, 24, 17, 25}}, 1, {40, 24, 17, 57}},
        {"a gap filled last", {{0, 0, 5, 10}, {0, 20, 5, 5}, {0, 10, 5, 10}}, 2, {0, 0, 5, 25}},
        {"inside one added before", {{0, 0, 30, 30}, {5, 5, 5, 5}}, 1, {0, 0, 30, 30}},
    };
    for (const auto& [order, rects, added, merged] : cases) {
        platform::RectSet set;
        for (const QRect& rect : rects)
            set.add(rect);
        EXPECT_EQ(set.size(), added) << order;
        set.merge();
        EXPECT_TRUE(set.isOnly(merged)) << order;
    }
}

// Taking a rectangle out leaves exactly the rest, in disjoint pieces (their areas add up to the
// area of what is left).
TEST(RectSet, SubtractLeavesTheRestInDisjointPieces) {
    const QRect cell(10, 10, 20, 20);
    const struct {
        const char* cut;
        QRect rect;
    } cases[] = {
        {"elsewhere", {50, 50, 5, 5}},           {"touching its edge", {30, 10, 5, 20}},
        {"all of it", {0, 0, 40, 40}},           {"its middle", {15, 15, 5, 5}},
        {"across its top", {0, 5, 40, 10}},      {"its lower right corner", {25, 25, 10, 10}},
        {"a column through it", {18, 0, 3, 40}},
    };
    for (const auto& [cut, rect] : cases) {
        platform::RectSet set(cell);
        set.subtract(rect);
        const QRegion expected = QRegion(cell).subtracted(rect);
        EXPECT_EQ(unionOf(set), expected) << cut;
        long area = 0;
        for (const QRect& piece : set)
            area += static_cast<long>(piece.width()) * piece.height();
        long expectedArea = 0;
        for (const QRect& piece : expected)
            expectedArea += static_cast<long>(piece.width()) * piece.height();
        EXPECT_EQ(area, expectedArea) << cut << ": pieces overlap";
    }
}

// An empty rectangle adds nothing, and an empty set has no bounds and no region.
TEST(RectSet, EmptyRectanglesAddNothing) {
    platform::RectSet set;
    set.add(QRect(5, 5, 0, 10));
    set.add(QRect());
    EXPECT_TRUE(set.empty());
    EXPECT_TRUE(set.bounds().isEmpty());
    EXPECT_TRUE(set.region().isEmpty());
}

} // namespace
