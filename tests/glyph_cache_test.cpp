// The glyph cache: its pictures are the label's text drawn directly, whatever was rendered
// before them, pictures that come out alike share one pixel buffer, and every look keeps a
// picture of its own through the table's growth and its start-over when full.
#include "column/TrailColor.h"

#include "platform/Controls.h"
#include "platform/Label.h"
#include "platform/toolkit/GlyphCache.h"
#include "platform/toolkit/QtColor.h"
#include "platform/toolkit/Twips.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <gtest/gtest.h>
#include <malloc.h>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of the heap in use (its allocator keeps glibc's figures at nothing).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using platform::ControlClass;
using platform::GlyphCache;

namespace {

constexpr platform::Color Trail[] = {TrailBlack, TrailDark, TrailMid, TrailBright, TrailHead};
const QSize Cell(17, 25);

// Everything a label's picture depends on.
struct LabelLook {
    std::string caption;
    platform::Color fore = TrailHead;
    platform::Color back = 0x000000;
    int alignment = 2;
    QSize size = Cell;
    qreal ratio = 1;
    std::string font = "Times New Roman";
    qreal dpi = 96; // the screen's logical dpi
};

struct GlyphCacheFixture : testing::Test {
    platform::Controls controls{[](const platform::TwipsRect&) {}, "Times New Roman"};
    platform::Label& label = controls.Add(ControlClass::Label, "lbl0");
    GlyphCache glyphs;

    const QImage& picture(const std::string& caption, platform::Color fore,
                          platform::Color back = 0x000000, int alignment = 2, QSize size = Cell,
                          qreal ratio = 1) {
        label.Caption(caption);
        label.ForeColor(fore);
        label.BackColor(back);
        label.Alignment(alignment);
        return glyphs.picture(label.look(), size, ratio);
    }

    const QImage& picture(GlyphCache& cache, const LabelLook& look) {
        setScreenDpi(look.dpi);
        label.Caption(look.caption);
        label.ForeColor(look.fore);
        label.BackColor(look.back);
        label.Alignment(look.alignment);
        label.FontName(look.font);
        return cache.picture(label.look(), look.size, look.ratio);
    }
    static void setScreenDpi(qreal dpi) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen->logicalDotsPerInchY() == dpi) return;
        QWindowSystemInterface::handleScreenLogicalDotsPerInchChange(screen, dpi, dpi);
        QGuiApplication::processEvents();
    }
    void TearDown() override { setScreenDpi(LabelLook{}.dpi); }

    // The look's picture as a cache that has seen nothing else renders it.
    QImage alone(const LabelLook& look) {
        GlyphCache fresh;
        return picture(fresh, look);
    }

    // The label's text drawn straight into an image of its own of `size` device pixels, at the
    // screen's logical dpi times the device pixel ratio.
    QImage drawnDirectly(QSize size, qreal ratio) {
        QImage image(size, QImage::Format_RGB32);
        const int dotsPerMeter = qRound(1440.0 / platform::twipsPerPixel() * ratio / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        image.fill(platform::toQColor(label.BackColor()));
        if (!label.Caption().empty()) {
            const Qt::Alignment flags[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
            QPainter painter(&image);
            painter.setFont(glyphs.font(label.FontName()));
            painter.setPen(platform::toQColor(label.ForeColor()));
            painter.drawText(QRect(QPoint(0, 0), size),
                             static_cast<int>(flags[label.Alignment()] | Qt::AlignTop),
                             QString::fromStdString(label.Caption()));
        }
        return image;
    }
};

bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format() ||
        a.devicePixelRatio() != b.devicePixelRatio())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

// Every glyph in every trail colour, then other looks in between, each compared with the same
// text drawn on a fresh image: a picture never keeps anything of the one rendered before it.
TEST_F(GlyphCacheFixture, PicturesAreTheTextDrawnDirectly) {
    struct Look {
        platform::Color fore;
        platform::Color back;
        int alignment;
        QSize size;
        qreal ratio;
    };
    std::vector<Look> looks;
    for (const platform::Color fore : Trail)
        looks.push_back({fore, 0x000000, 2, Cell, 1});
    looks.push_back({0xFFFFFF, 0x0000FF, 0, Cell, 1});   // white on red, left
    looks.push_back({TrailHead, TrailHead, 0, Cell, 1}); // text in the background's colour
    looks.push_back({0x123456, 0xABCDEF, 2, Cell, 1});   // and blends of two mixed colours
    looks.push_back({0xEFCDAB, 0x214365, 1, Cell, 1});
    looks.push_back({0x00FF00, 0x000000, 1, QSize(33, 41), 1});
    looks.push_back({TrailHead, 0x000000, 2, Cell * 2, 2}); // high-density screens
    looks.push_back({TrailMid, 0x000000, 2, QSize(26, 38), 1.5});
    looks.push_back({TrailHead, 0x000000, 1, QSize(21, 31), 1.25});
    looks.push_back({TrailBright, 0x000000, 2, QSize(9, 13), 0.5}); // and low-density ones
    looks.push_back({TrailHead, 0x000000, 2, QSize(13, 19), 0.75});
    for (const Look& look : looks)
        for (int code = 48; code <= 126; ++code) {
            const std::string caption(1, static_cast<char>(code));
            const QImage& cached =
                picture(caption, look.fore, look.back, look.alignment, look.size, look.ratio);
            EXPECT_TRUE(samePixels(cached, drawnDirectly(look.size, look.ratio)))
                << "glyph " << caption << " colour " << std::hex << look.fore;
        }
    for (const std::string caption : {"", "Wide text", "\u00e9"}) {
        const QImage& cached = picture(caption, TrailHead, 0x0000FF);
        EXPECT_TRUE(samePixels(cached, drawnDirectly(Cell, 1))) << caption;
    }
}

// A picture written in parts, as the pictures are sent to the display or put in a buffer, is
// its image: for pictures blended from a glyph's coverage, of a plain background and of drawn
// text. The parts go into a wider image, as into a window's buffer.
TEST_F(GlyphCacheFixture, PicturesWrittenInPartsAreTheirImages) {
    const QSize tall(17, 40);
    for (const LabelLook& look : {LabelLook{.caption = "W", .back = 0x0000FF, .size = tall},
                                  LabelLook{.caption = "", .back = 0x0000FF, .size = tall},
                                  LabelLook{.caption = "Wide text", .size = tall}}) {
        const QImage image = picture(glyphs, look);
        const platform::GlyphPicture& found = glyphs.find(label.look(), look.size, 1);
        ASSERT_EQ(found.size(), tall);
        QImage buffer(tall.width() + 5, tall.height(), QImage::Format_RGB32);
        buffer.fill(Qt::white);
        auto* const pixels = reinterpret_cast<std::uint32_t*>(buffer.bits());
        const auto stride = static_cast<std::size_t>(buffer.width());
        for (const QRect& part : {QRect(0, 0, 17, 7), QRect(0, 7, 17, 1), QRect(0, 8, 9, 32),
                                  QRect(9, 8, 8, 20), QRect(9, 28, 8, 12)})
            found.writePart(pixels + static_cast<std::size_t>(part.y()) * stride +
                                static_cast<std::size_t>(part.x()),
                            stride, part);
        const QImage written = buffer.copy(QRect(QPoint(0, 0), tall));
        EXPECT_TRUE(samePixels(written, image)) << look.caption;
        EXPECT_TRUE(samePixels(written, alone(look))) << look.caption;
        QImage beside(5, tall.height(), QImage::Format_RGB32);
        beside.fill(Qt::white);
        EXPECT_TRUE(samePixels(buffer.copy(QRect(17, 0, 5, tall.height())), beside))
            << look.caption;
    }
}

// A glyph in the background's colour is the plain background, whatever the glyph: one buffer
// holds them all, and the empty label too. Different pixels or sizes are never shared.
TEST_F(GlyphCacheFixture, AlikePicturesShareOneBuffer) {
    const uchar* black = picture("", TrailDark).constBits();
    for (int code = 48; code <= 126; ++code) {
        const std::string caption(1, static_cast<char>(code));
        EXPECT_EQ(picture(caption, TrailBlack).constBits(), black) << caption;
        EXPECT_NE(picture(caption, TrailHead).constBits(), black) << caption;
    }
    EXPECT_EQ(glyphs.size(), 1U + 2U * 79U);
    EXPECT_EQ(glyphs.distinctPictures(), 1U + 79U);

    const QImage& zero = picture("0", TrailHead);
    const QImage& letterO = picture("O", TrailHead);
    EXPECT_NE(zero.constBits(), letterO.constBits());
    EXPECT_FALSE(samePixels(zero, letterO));
    const QImage& taller = picture("", TrailBlack, 0x000000, 2, QSize(17, 26));
    EXPECT_NE(taller.constBits(), black);
    EXPECT_EQ(taller.size(), QSize(17, 26));
    const QImage& red = picture("", TrailBlack, 0x0000FF);
    EXPECT_NE(red.constBits(), black);
    EXPECT_EQ(red.pixel(0, 0), qRgb(255, 0, 0));
}

// Two looks that differ in one thing only are two pictures, each its own look's, also when the
// cache goes back and forth between them: at the edges of the captions held in the key
// (7 bytes, a trailing zero byte, a longer caption) and in each of the other things a look is.
// Where the difference is a zero byte, or a character past the label's edge, the two may draw
// alike; anywhere else their pixels differ (a font name the cache ignored would draw both in one
// face).
TEST_F(GlyphCacheFixture, LooksThatDifferInOneThingKeepTheirOwnPictures) {
    const auto with = [](auto change) {
        LabelLook look{.caption = "A"};
        change(look);
        return look;
    };
    struct Case {
        const char* what;
        LabelLook first;
        LabelLook second;
        bool mayDrawAlike = false;
    };
    const Case cases[] = {
        {"caption's seventh byte", {.caption = "abcdefg"}, {.caption = "abcdefh"}, true},
        {"caption's first byte", {.caption = "A"}, {.caption = "B"}},
        {"a trailing zero byte", {.caption = "a"}, {.caption = std::string("a\0", 2)}, true},
        {"empty and a zero byte", {.caption = ""}, {.caption = std::string(1, '\0')}, true},
        {"seven bytes and eight", {.caption = "abcdefg"}, {.caption = "abcdefgh"}},
        {"no caption and the first long one", {.caption = ""}, {.caption = "Wide text A"}},
        {"long captions' last byte", {.caption = "Wide text A"}, {.caption = "Wide text B"}, true},
        {"text colour", with([](LabelLook&) {}), with([](LabelLook& l) { l.fore = TrailMid; })},
        {"back colour", with([](LabelLook&) {}), with([](LabelLook& l) { l.back = 0x0000FF; })},
        {"alignment", with([](LabelLook&) {}), with([](LabelLook& l) { l.alignment = 0; })},
        {"width", with([](LabelLook&) {}), with([](LabelLook& l) { l.size = QSize(18, 25); })},
        {"height", with([](LabelLook&) {}), with([](LabelLook& l) { l.size = QSize(17, 26); })},
        {"pixel ratio", with([](LabelLook&) {}), with([](LabelLook& l) { l.ratio = 2; })},
        {"font", with([](LabelLook&) {}), with([](LabelLook& l) { l.font = "Liberation Mono"; })},
        // The size in points stays; in pixels it grows with the dpi, whether or not the label's
        // size in pixels changes with it.
        {"screen's dpi", with([](LabelLook&) {}), with([](LabelLook& l) { l.dpi = 100; })},
    };
    for (const Case& c : cases) {
        GlyphCache cache;
        const QImage first = picture(cache, c.first);
        const QImage second = picture(cache, c.second);
        const QImage firstAgain = picture(cache, c.first);
        const QImage secondAgain = picture(cache, c.second);
        const bool differ = !samePixels(alone(c.first), alone(c.second));
        EXPECT_TRUE(differ || c.mayDrawAlike) << c.what << ": both looks draw alike";
        EXPECT_EQ(cache.size(), 2U) << c.what;
        EXPECT_EQ(cache.distinctPictures(), differ ? 2U : 1U) << c.what;
        EXPECT_TRUE(samePixels(first, alone(c.first))) << c.what;
        EXPECT_TRUE(samePixels(second, alone(c.second))) << c.what;
        EXPECT_EQ(firstAgain.constBits(), first.constBits()) << c.what;
        EXPECT_EQ(secondAgain.constBits(), second.constBits()) << c.what;
    }
}

// Hundreds of looks, so that the table grows several times over: afterwards each is found
// again, as the same picture, and none is rendered anew.
TEST_F(GlyphCacheFixture, GrowingKeepsEveryPicture) {
    std::vector<LabelLook> looks;
    // Black on black (a blank trail label) first: text colour 0 in the first style is a look too.
    for (const platform::Color fore : {TrailBlack, TrailDark, TrailMid, TrailBright, TrailHead})
        for (const QSize size : {Cell, QSize(17, 26)})
            for (int code = 48; code <= 126; ++code)
                looks.push_back({std::string(1, static_cast<char>(code)), fore, 0x000000, 2, size});
    std::vector<const uchar*> buffers;
    for (const LabelLook& look : looks)
        buffers.push_back(picture(glyphs, look).constBits());
    ASSERT_EQ(glyphs.size(), looks.size());
    for (std::size_t i = 0; i < looks.size(); ++i)
        EXPECT_EQ(picture(glyphs, looks[i]).constBits(), buffers[i]) << looks[i].caption;
    EXPECT_EQ(glyphs.size(), looks.size());
    EXPECT_TRUE(samePixels(picture(glyphs, looks.back()), alone(looks.back())));
}

// When full the cache starts over, long captions and looks' shared parts with it: the look that
// filled it is found again without a new rendering, and looks met after the start-over have
// their own pictures, not those of looks met before it.
TEST_F(GlyphCacheFixture, StartsOverWhenFull) {
    const LabelLook tall{.caption = "Wide text A", .size = QSize(17, 26)};
    picture(glyphs, tall);
    // Empty captions in ever new colours: as many looks, one plain black buffer.
    LabelLook filler;
    std::size_t looks = 1;
    for (platform::Color fore = 1; glyphs.bytes() < GlyphCache::MaxBytes; ++fore, ++looks) {
        filler.fore = fore;
        picture(glyphs, filler);
    }
    ASSERT_EQ(glyphs.size(), looks);
    EXPECT_EQ(glyphs.distinctPictures(), 2U);

    const LabelLook last{.caption = "Wide text B"}; // drawn as the filler is but for its text
    picture(glyphs, last);
    EXPECT_EQ(glyphs.size(), 1U);
    EXPECT_EQ(glyphs.distinctPictures(), 1U);
    EXPECT_TRUE(samePixels(picture(glyphs, last), alone(last)));
    EXPECT_EQ(glyphs.size(), 1U);

    LabelLook after = tall;
    after.caption = "Wide text C";
    LabelLook onRed = last;
    onRed.back = 0x0000FF;
    for (const LabelLook& look : {after, onRed, tall})
        EXPECT_TRUE(samePixels(picture(glyphs, look), alone(look))) << look.caption;
    EXPECT_EQ(glyphs.size(), 4U);
}

// The bytes the process's heap holds in use.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
#endif
}

// Looks that differ only in size each have the glyphs' coverage drawn at that size: all of it
// counts, so however many such looks come, the heap holds no more than the cache's bound.
TEST_F(GlyphCacheFixture, EverythingItDrawsCountsTowardsItsBound) {
    const std::size_t before = heapInUse();
    std::size_t most = 0;
    for (int height = 25; height < 425; ++height) {
        picture(glyphs, {.caption = "W", .size = QSize(33, height)});
        most = std::max(most, heapInUse() - std::min(before, heapInUse()));
    }
    EXPECT_LT(most, 2 * GlyphCache::MaxBytes) << "bytes the heap grew by at most";
    EXPECT_LT(glyphs.size(), 400U) << "never started over";
}

} // namespace
