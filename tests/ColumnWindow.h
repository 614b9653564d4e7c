// One glyph column alone in a shown window of its own size, its timer at 250 ms on the test clock
// so that only the caller ticks it (Tick): where the tests and benchmarks watch a column paint.
#pragma once

#include "ColumnProbe.h"

#include "platform/Form.h"
#include "platform/toolkit/ControlSurface.h"
#include "platform/toolkit/WindowSurface.h"

#include <QApplication>
#include <QImage>

#include <memory>

class ColumnWindow : public platform::Form {
public:
    explicit ColumnWindow(float height, float width = 255)
        : Form(platform::FormDesign{
              .Caption = "Column", .clientWidth = width, .clientHeight = height}) {
        auto column = std::make_unique<ctlGlyfon>();
        column_ = column.get();
        loadControl(std::move(column), {"column", 0, 0, width, height}, {});
        column_->setProperty("TimerInterval", 250);
        Show();
        QApplication::processEvents(); // the first paint of the whole window
    }

    ctlGlyfon& Column() const { return *column_; }
    platform::WindowSurface& Window() const { return nativeSurface(); }

    // What the window shows of the column once the paints asked for have been done.
    QImage Shown() const {
        QApplication::processEvents();
        const QImage* image = Window().shownImage();
        if (image == nullptr) return {};
        return image->copy(column_->nativeSurface().geometry());
    }

private:
    TestClock clock_; // from before the column's timer starts
    ctlGlyfon* column_ = nullptr;
};
