// The glyph cache: its pictures are the label's text drawn directly, whatever was rendered
// before them, and pictures that come out alike share one pixel buffer.
#include "column/TrailColor.h"

#include "platform/Controls.h"
#include "platform/Label.h"
#include "platform/toolkit/GlyphCache.h"
#include "platform/toolkit/QtColor.h"
#include "platform/toolkit/Twips.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::ControlClass;
using platform::GlyphCache;

namespace {

constexpr platform::Color Trail[] = {TrailBlack, TrailDark, TrailMid, TrailBright, TrailHead};
const QSize Cell(17, 25);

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
        return glyphs.Picture(label, size, ratio);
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
            painter.setFont(glyphs.Font(label.FontName()));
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
    looks.push_back({0xFFFFFF, 0x0000FF, 0, Cell, 1}); // white on red, left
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

// A glyph in the background's colour is the plain background, whatever the glyph: one buffer
// holds them all, and the empty label too. Different pixels or sizes are never shared.
TEST_F(GlyphCacheFixture, AlikePicturesShareOneBuffer) {
    const uchar* black = picture("", TrailDark).constBits();
    for (int code = 48; code <= 126; ++code) {
        const std::string caption(1, static_cast<char>(code));
        EXPECT_EQ(picture(caption, TrailBlack).constBits(), black) << caption;
        EXPECT_NE(picture(caption, TrailHead).constBits(), black) << caption;
    }
    EXPECT_EQ(glyphs.Size(), 1U + 2U * 79U);
    EXPECT_EQ(glyphs.DistinctPictures(), 1U + 79U);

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

} // namespace
