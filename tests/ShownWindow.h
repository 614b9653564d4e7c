// The shipped window loaded and shown at a chosen size, its columns' timers on the test clock so
// that only the test ticks them, with a fixed sequence of draws: where the tests watch the whole
// window paint.
#pragma once

#include "ColumnProbe.h"

#include "app/frmGlyfon.h"

#include "platform/Library.h"
#include "platform/toolkit/WindowSurface.h"

#include <QApplication>
#include <QImage>
#include <QSize>

#include <chrono>
#include <cstdint>
#include <vector>

// A fixed sequence of draws, so that every run shows the same glyphs.
struct FixedDraws {
    FixedDraws() {
        platform::setRandomSource([this] {
            state = state * 1103515245U + 12345U;
            return static_cast<float>((state >> 8U) % 1000U) / 1000.0F;
        });
    }
    ~FixedDraws() { platform::setRandomSource({}); }
    FixedDraws(const FixedDraws&) = delete;
    FixedDraws& operator=(const FixedDraws&) = delete;
    std::uint32_t state = 1;
};

struct ShownWindow {
    explicit ShownWindow(QSize size = {800, 600}) {
        window.Load(); // every column's timer restarted at 250 ms, due together
        window.Show();
        top.showNormal();
        top.setGeometry(QRect(QPoint(0, 0), size));
        QApplication::processEvents();
    }
    std::vector<ctlGlyfon*> columns() const {
        std::vector<ctlGlyfon*> all;
        for (platform::UserControl* control : window.Controls())
            all.push_back(&dynamic_cast<ctlGlyfon&>(*control));
        return all;
    }
    // One tick of every column, by their timers.
    void tickAll() const { TestClock::Advance(std::chrono::milliseconds(250)); }
    // What the backing store holds, in device pixels, once the paints asked for are done.
    QImage shown() const {
        QApplication::processEvents();
        const QImage* image = top.shownImage();
        return image == nullptr ? QImage() : image->copy();
    }
    // A fresh paint of the whole window, in the same form.
    QImage fullRepaint() const {
        const QImage shownNow = shown();
        return top.grab().convertToFormat(shownNow.format());
    }
    TestClock clock; // before the window's timers start, and after they go
    FixedDraws draws;
    frmGlyfon window;
    platform::WindowSurface& top = window.nativeSurface();
};
