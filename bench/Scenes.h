// The pictures the in-process benchmarks time, each advanced one frame per call: the shipped
// window ticking and repainting through the real paint path, the same cells copied from
// prepared images and nothing else (the floor any paint path can reach), and one column of a
// chosen label count. All run on Qt's offscreen platform, which the benchmark's main selects.
#pragma once

#include "ColumnProbe.h"

#include "app/frmGlyfon.h"
#include "column/ctlGlyfon.h"

#include <QImage>
#include <QRect>

#include <memory>
#include <vector>

class ColumnWindow;

namespace bench {

// The window as shipped, loaded and shown at WindowSize. Its columns' timers are on the test
// clock so that only Frame() ticks them; a frame moves the clock on by their period, which ticks
// all twelve, and then lets the event loop run the repaint their updates asked for, as it does
// after the timers fire together.
class ShippedWindow {
public:
    ShippedWindow();
    ~ShippedWindow();
    void Frame();

    // Paints of the window, since construction.
    long Paints() const;
    // Where each label is drawn in the window, in pixels, in paint order.
    std::vector<QRect> Cells() const;
    QImage::Format BackingFormat() const;

private:
    TestClock clock_; // from before the columns' timers start
    frmGlyfon window_;
    long paints_ = 0;
};

// The same cells as the shipped window, painted each frame from prepared glyph images into an
// image of the window's size: one painter, one image copy per cell, no tick, no bookkeeping.
class CacheLimit {
public:
    CacheLimit(std::vector<QRect> cells, QImage::Format format);
    void Frame();

private:
    std::vector<QRect> cells_;
    std::vector<QImage> glyphs_;
    QImage target_;
    std::size_t frame_ = 0;
};

// One column alone, in a window of its own size, of `labels` labels (sized by the height that
// gives that count), ticked and repainted each frame.
class SingleColumn {
public:
    explicit SingleColumn(int labels);
    ~SingleColumn();
    void Frame();

    int Labels() const;
    long Paints() const;

private:
    std::unique_ptr<ColumnWindow> window_;
    long paints_ = 0;
};

// Brings the shared glyph cache to where a long run has it, every glyph in every shade at the
// label size, by ticking a small column of its own; a scene measured afterwards renders nothing.
void FillGlyphCache();

// The size the benchmarks give the window.
inline constexpr QSize WindowSize{1280, 1024};

// Column height in twips that gives `labels` labels: the column keeps round(h * 8 / 2010 - 1)
// as its highest index.
double HeightForLabels(int labels);

} // namespace bench
