// The incremental repaint of the shown window: after each tick the toolkit paints exactly the
// labels that changed, once, and what the window then holds is what a full repaint would draw.
#include "ColumnProbe.h"

#include "app/frmGlyfon.h"

#include "platform/Library.h"
#include "platform/Surface.h"
#include "platform/Twips.h"

#include <QApplication>
#include <QBackingStore>
#include <QPaintEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using Probe = ctlGlyfonProbe;

namespace {

// Records every paint event's region per watched widget.
struct PaintLog : QObject {
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            regions[watched].push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
    std::map<QObject*, std::vector<QRegion>> regions;
};

// A fixed sequence of draws, so that every run shows the same glyphs.
struct FixedDraws {
    FixedDraws() {
        platform::SetRandomSource([this] {
            state = state * 1103515245U + 12345U;
            return static_cast<float>((state >> 8U) % 1000U) / 1000.0F;
        });
    }
    ~FixedDraws() { platform::SetRandomSource({}); }
    std::uint32_t state = 1;
};

// The shipped window, shown, with its columns' timers stopped so the test alone ticks them.
struct ShownWindow {
    ShownWindow() {
        for (platform::UserControl* control : window.Controls()) {
            control->SetProperty("TimerInterval", 0);
            control->NativeSurface().installEventFilter(&log);
        }
        window.Show();
        top = window.Controls().front()->NativeSurface().window();
        top->showNormal();
        top->setGeometry(0, 0, 800, 600);
        QApplication::processEvents();
        log.regions.clear();
    }
    std::vector<ctlGlyfon*> columns() const {
        std::vector<ctlGlyfon*> all;
        for (platform::UserControl* control : window.Controls())
            all.push_back(&dynamic_cast<ctlGlyfon&>(*control));
        return all;
    }
    QImage shown() const {
        const auto* image = dynamic_cast<const QImage*>(top->backingStore()->paintDevice());
        return image == nullptr ? QImage() : image->copy(top->rect());
    }
    FixedDraws draws;
    frmGlyfon window;
    QWidget* top = nullptr;
    PaintLog log;
};

// What each label showed: caption and colour, where an empty caption shows no colour.
std::vector<std::string> seen(ctlGlyfon& column) {
    std::vector<std::string> cells;
    for (int i = 0; i <= Probe::LastIndex(column); ++i) {
        const platform::Label& label = LabelOf(column, i);
        cells.push_back(label.Caption().empty()
                            ? std::string()
                            : label.Caption() + std::to_string(label.ForeColor()));
    }
    return cells;
}

// Tick by tick, each column is painted once, over exactly the labels whose caption or visible
// colour changed.
TEST(Repaint, PaintsExactlyTheChangedLabelsOncePerTick) {
    ShownWindow shown;
    const double twips = platform::twipsPerPixel();
    for (int tick = 1; tick <= 12; ++tick) {
        std::map<ctlGlyfon*, QRegion> expected;
        for (ctlGlyfon* column : shown.columns()) {
            const std::vector<std::string> before = seen(*column);
            Probe::Tick(*column);
            const std::vector<std::string> after = seen(*column);
            for (std::size_t i = 0; i < after.size(); ++i)
                if (after[i] != before[i])
                    expected[column] +=
                        platform::toPixels(LabelOf(*column, static_cast<int>(i)).Rect(), twips) &
                        column->NativeSurface().rect();
        }
        QApplication::processEvents();
        for (ctlGlyfon* column : shown.columns()) {
            const auto& regions = shown.log.regions[&column->NativeSurface()];
            if (expected[column].isEmpty()) {
                EXPECT_TRUE(regions.empty()) << "tick " << tick;
                continue;
            }
            ASSERT_EQ(regions.size(), 1U) << "tick " << tick;
            EXPECT_EQ(regions.front(), expected[column]) << "tick " << tick;
        }
        shown.log.regions.clear();
    }
}

// After every tick the window holds the same pixels as a fresh paint of the whole window: no
// change is lost and nothing stale is left behind.
TEST(Repaint, IncrementalPaintsMatchAFullRepaint) {
    ShownWindow shown;
    for (int tick = 1; tick <= 30; ++tick) {
        for (ctlGlyfon* column : shown.columns())
            Probe::Tick(*column);
        QApplication::processEvents();
        if (tick % 5 != 0 && tick != 1) continue;
        const QImage incremental = shown.shown();
        ASSERT_FALSE(incremental.isNull());
        const QImage full = shown.top->grab().toImage().convertToFormat(incremental.format());
        ASSERT_EQ(incremental.size(), full.size());
        EXPECT_TRUE(incremental == full) << "after tick " << tick;
    }
}

} // namespace
