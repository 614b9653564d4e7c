// The incremental repaint of the shown window: after each tick the window paints exactly the
// labels that changed, once, and what it then holds is what a full repaint would draw.
#include "ColumnProbe.h"
#include "ShownWindow.h"

#include "app/frmGlyfon.h"

#include "platform/Library.h"
#include "platform/toolkit/ControlSurface.h"
#include "platform/toolkit/Twips.h"
#include "platform/toolkit/WindowSurface.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QRegion>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// What each label showed: caption and colour, where an empty caption shows no colour.
std::vector<std::string> seen(ctlGlyfon& column) {
    std::vector<std::string> cells;
    for (int i = 0; i <= LastIndex(column); ++i) {
        const platform::Label& label = LabelOf(column, i);
        cells.push_back(label.Caption().empty()
                            ? std::string()
                            : label.Caption() + std::to_string(label.ForeColor()));
    }
    return cells;
}

// The paints a window shows: how many, and the rectangles of the last.
struct PaintLog {
    explicit PaintLog(platform::WindowSurface& window) {
        window.observePaints([this](const platform::RectSet& painted) {
            ++paints;
            last = painted;
        });
    }
    long paints = 0;
    platform::RectSet last;
};

// Tick by tick, the window paints once, over exactly the labels whose caption or visible colour
// changed (each cut to its column), and paints nothing when nothing changed.
TEST(Repaint, PaintsExactlyTheChangedLabelsOncePerTick) {
    ShownWindow shown;
    PaintLog log(shown.top);
    const platform::TwipsScale& scale = platform::screenScale();
    const QRect windowRect(QPoint(0, 0), shown.top.size());
    const std::vector<ctlGlyfon*> columns = shown.columns();
    for (int tick = 1; tick <= 12; ++tick) {
        QRegion expected;
        std::vector<std::vector<std::string>> seenBefore;
        for (ctlGlyfon* column : columns)
            seenBefore.push_back(seen(*column));
        shown.tickAll();
        for (std::size_t n = 0; n < columns.size(); ++n) {
            ctlGlyfon* column = columns[n];
            const QRect area = column->nativeSurface().geometry();
            const std::vector<std::string>& before = seenBefore[n];
            const std::vector<std::string> after = seen(*column);
            for (std::size_t i = 0; i < after.size(); ++i)
                if (after[i] != before[i])
                    expected += scale.toPixels(LabelOf(*column, static_cast<int>(i)).rect())
                                    .translated(area.topLeft()) &
                                area & windowRect;
        }
        const long paintsBefore = log.paints;
        QApplication::processEvents();
        if (expected.isEmpty()) {
            EXPECT_EQ(log.paints, paintsBefore) << "tick " << tick;
            continue;
        }
        ASSERT_EQ(log.paints, paintsBefore + 1) << "tick " << tick;
        EXPECT_EQ(log.last.region(), expected) << "tick " << tick;
    }
}

// Run by the loop itself, a tick's changes are painted in the same pass, before the loop waits
// again: no tick waits for the next wake-up to show.
TEST(Repaint, ATicksPaintComesBeforeTheLoopWaitsAgain) {
    ShownWindow shown;
    const std::vector<ctlGlyfon*> columns = shown.columns();
    QEventLoop loop;
    int ticks = 0;
    int unpaintedWaits = 0;
    PaintLog log(shown.top);
    QTimer ticking; // the loop's own timer: the columns' timers are on the test clock
    ticking.callOnTimeout([&] {
        if (++ticks > 6) loop.quit();
        shown.tickAll();
    });
    ticking.start(5);
    // Connected after the window's own handler of the same signal, so called after it.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     &loop, [&] {
                         for (const ctlGlyfon* column : columns)
                             if (column->nativeSurface().hasPending()) ++unpaintedWaits;
                     });
    QTimer::singleShot(20'000, &loop, &QEventLoop::quit); // a hung loop fails, not hangs
    loop.exec();
    EXPECT_GT(ticks, 6);
    EXPECT_EQ(unpaintedWaits, 0);
    EXPECT_GE(log.paints, 6);
}

// After every tick the window holds the same pixels as a fresh paint of the whole window: no
// change is lost and nothing stale is left behind.
TEST(Repaint, IncrementalPaintsMatchAFullRepaint) {
    ShownWindow shown;
    for (int tick = 1; tick <= 30; ++tick) {
        shown.tickAll();
        QApplication::processEvents();
        if (tick % 5 != 0 && tick != 1) continue;
        const QImage incremental = shown.shown();
        ASSERT_FALSE(incremental.isNull());
        const QImage full = shown.fullRepaint();
        ASSERT_EQ(incremental.size(), full.size());
        EXPECT_TRUE(incremental == full) << "after tick " << tick;
    }
}

// Two columns that overlap, the later one on top: ticking only the one below repaints its
// labels under the other, which must still show on top, as a full repaint draws it.
struct OverlappingColumns : platform::Form {
    OverlappingColumns()
        : Form(platform::FormDesign{
              .Caption = "Overlap", .clientWidth = 900, .clientHeight = 3000}) {
        for (const platform::ControlPlacement& placement :
             {platform::ControlPlacement{"below", 0, 0, 375, 2010},
              platform::ControlPlacement{"above", 120, 240, 375, 2010}})
            loadControl(std::make_unique<ctlGlyfon>(), placement, {});
        for (platform::UserControl* control : Controls())
            control->setProperty("TimerInterval", 0);
    }
};

TEST(Repaint, AColumnOnTopStaysOnTopOfRepaintsBelowIt) {
    const TestClock clock;
    FixedDraws draws;
    OverlappingColumns window;
    window.Show();
    QApplication::processEvents();
    platform::WindowSurface& top = window.nativeSurface();
    auto& below = dynamic_cast<ctlGlyfon&>(window.control("below"));
    auto& above = dynamic_cast<ctlGlyfon&>(window.control("above"));
    // Half a period apart, so that each ticks alone: above, then below, then above again.
    above.TimerInterval(250);
    TestClock::Advance(std::chrono::milliseconds(125));
    below.TimerInterval(250);
    for (int tick = 1; tick <= 10; ++tick) {
        TestClock::Advance(std::chrono::milliseconds(125));
        QApplication::processEvents();
        TestClock::Advance(std::chrono::milliseconds(125));
        QApplication::processEvents();
        const QImage* shown = top.shownImage();
        ASSERT_NE(shown, nullptr);
        const QImage incremental = shown->copy();
        EXPECT_TRUE(incremental == top.grab().convertToFormat(incremental.format()))
            << "after tick " << tick;
    }
}

} // namespace
