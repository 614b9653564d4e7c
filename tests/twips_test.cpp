// Twips to pixels: a rectangle's edges are each rounded to the nearest pixel, halves to the even
// one, whatever the twips per pixel and however far from the origin.
#include "platform/Library.h"
#include "platform/toolkit/Twips.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Edges near every pixel boundary and half of one, on both sides of the origin, and at the ends
// of what an edge (an int) and the sum of a place and a size (two) can be.
std::vector<long long> edgesFor(long long perPixel) {
    std::vector<long long> near;
    for (const long long pixel : {0LL, 1LL, 2LL, 3LL, 17LL, 1000LL, 123457LL})
        for (const long long sign : {1LL, -1LL})
            for (const long long boundary : {-perPixel / 2, 0LL, perPixel / 2})
                for (long long offset = -2; offset <= 2; ++offset)
                    near.push_back(sign * pixel * perPixel + boundary + offset);
    for (const long long end : {static_cast<long long>(INT_MAX), static_cast<long long>(INT_MIN),
                                2LL * INT_MAX, 2LL * INT_MIN})
        for (long long offset = -2; offset <= 2; ++offset)
            near.push_back(end + offset);
    std::vector<long long> edges;
    for (const long long edge : near)
        if (edge >= 2LL * INT_MIN && edge <= 2LL * INT_MAX) edges.push_back(edge);
    return edges;
}

// Each edge, as a rectangle's left (within an int) and as the right edge of a place and a
// width, converted against the rounding of the quotient on its own. Whole twips per pixel divide
// as integers, the rest (and 7.5, at 192 dpi) in floating point; the sum of a place and a width
// must not overflow on the way.
TEST(TwipsScale, RoundsEachEdgeHalfToEven) {
    for (const double perPixel :
         {15.0, 10.0, 12.0, 1.0, 2.0, 7.5, 8.0, 6.0, 20.0, 1440.0 / 97, 46340.0, 46341.0, 1e6}) {
        const platform::TwipsScale scale(perPixel);
        const auto whole = static_cast<long long>(perPixel);
        for (const long long edge : edgesFor(whole)) {
            const auto rounded = static_cast<long long>(
                platform::roundHalfEven(static_cast<double>(edge) / perPixel));
            // The toolkit's rectangle keeps its last pixel, one before its edge, in an int too.
            if (rounded <= INT_MIN + 1 || rounded >= INT_MAX) continue;
            if (edge >= INT_MIN && edge <= INT_MAX) {
                const auto top = static_cast<int>(edge);
                const QRect pixels = scale.toPixels({0, top, 0, 0});
                EXPECT_EQ(pixels.top(), rounded) << edge << " twips at " << perPixel;
            }
            const auto place = static_cast<int>(edge / 2);
            const auto width = static_cast<int>(edge - place);
            const int placeRounded = platform::toPixels(place, perPixel);
            const QRect pixels = scale.toPixels({place, 0, width, 0});
            EXPECT_EQ(pixels.left(), placeRounded) << place << " twips at " << perPixel;
            EXPECT_EQ(static_cast<long long>(pixels.left()) + pixels.width(), rounded)
                << place << " + " << width << " twips at " << perPixel;
        }
    }
}

} // namespace

// Logical pixels to device pixels: each edge on its own, halves away from zero, so a right or
// bottom edge on a half goes up however the left or top edge went. Worked by hand.
TEST(DevicePixels, RoundEachEdgeHalfAwayFromZero) {
    const struct {
        QRect logical;
        qreal ratio;
        QRect device;
    } cases[] = {
        {{0, 0, 17, 25}, 1.25, {0, 0, 21, 31}},    {{2, 2, 8, 8}, 1.25, {3, 3, 10, 10}},
        {{-2, -2, 4, 4}, 1.25, {-3, -3, 6, 6}},    {{6, 10, 4, 8}, 1.25, {8, 13, 5, 10}},
        {{1, 1, 2, 2}, 1.5, {2, 2, 3, 3}},         {{0, 0, 17, 25}, 1.5, {0, 0, 26, 38}},
        {{2, 2, 4, 4}, 0.75, {2, 2, 3, 3}},        {{3, 5, 7, 9}, 2, {6, 10, 14, 18}},
        {{40, 24, 17, 25}, 1.1, {44, 26, 19, 28}},
    };
    for (const auto& [logical, ratio, device] : cases)
        EXPECT_EQ(platform::toDevicePixels(logical, ratio), device) << ratio;
}
