// The soak: the twelve columns of the shipped window driven through a million ticks by their
// timers on the test clock (no waiting for real time). Nothing is added or lost, the heap does not
// grow, and at every checkpoint each label's colour and caption are exactly where the trail and the
// scroll put them.
#include "ColumnProbe.h"
#include "LiveRuntime.h"

#include "app/frmGlyfon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's allocator interface (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

// Bytes handed out by the allocator in use and not yet freed: ASan's own allocator replaces
// malloc's arenas in the sanitizer build, so ask the one that is there.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

constexpr std::int64_t SoakTicks = 1'000'000;
constexpr std::int64_t WarmUpTicks = 1'000;
constexpr std::int64_t CheckpointSpacing = 100'000;
// Room for the allocator's own bookkeeping; a leak of one small block per glyph drawn is far
// beyond it (about 200,000 draws a column).
constexpr std::size_t HeapTolerance = 64 * 1024;

int trailPosition(int label, std::int64_t ticks) {
    return static_cast<int>(((label - ticks) % 5 + 5) % 5);
}

std::vector<ctlGlyfon*> columnsOf(const frmGlyfon& window) {
    std::vector<ctlGlyfon*> columns;
    for (platform::UserControl* control : window.Controls())
        columns.push_back(&dynamic_cast<ctlGlyfon&>(*control));
    return columns;
}

std::vector<std::vector<std::string>> captionsOf(const std::vector<ctlGlyfon*>& columns) {
    std::vector<std::vector<std::string>> captions;
    for (ctlGlyfon* column : columns) {
        std::vector<std::string> stack;
        for (int i = 0; i <= LastIndex(*column); ++i)
            stack.push_back(LabelOf(*column, i).Caption());
        captions.push_back(std::move(stack));
    }
    return captions;
}

// After `ticks` ticks, given the captions one tick earlier: label j holds palette position
// (j - ticks) mod 5 and a glyph in 48..126 (every label has been reached by then); every label
// below the top holds what the one above it held; the top label kept its caption unless it was
// at the black start of a run, where it took a new glyph.
void expectTrailAndScroll(const std::vector<ctlGlyfon*>& columns,
                          const std::vector<std::vector<std::string>>& before, std::int64_t ticks) {
    for (std::size_t n = 0; n < columns.size(); ++n) {
        ctlGlyfon& column = *columns[n];
        for (int j = 0; j <= LastIndex(column); ++j) {
            const platform::Label& label = LabelOf(column, j);
            const auto row = static_cast<std::size_t>(j);
            ASSERT_EQ(label.ForeColor(), TrailPalette[trailPosition(j, ticks)])
                << "column " << n << " label " << j << " after " << ticks << " ticks";
            ASSERT_EQ(label.Caption().size(), 1U) << "column " << n << " label " << j;
            const int code = static_cast<unsigned char>(label.Caption()[0]);
            ASSERT_TRUE(code >= 48 && code <= 126)
                << "column " << n << " label " << j << " code " << code;
            if (j > 0) {
                ASSERT_EQ(label.Caption(), before[n][row - 1]) << "column " << n << " label " << j;
            } else if (trailPosition(0, ticks - 1) != 0) {
                ASSERT_EQ(label.Caption(), before[n][0]) << "column " << n;
            }
        }
    }
}

// One tick of every column: their timers run at 250 ms from the window's Load, due together.
void tickAll() {
    TestClock::Advance(std::chrono::milliseconds(250));
}

// A million ticks of all twelve columns, checked every 100,000 ticks.
TEST(Soak, TwelveColumnsStayExactAndFlatForAMillionTicks) {
    const int status = reliability::RunInEventLoop([] {
        const TestClock clock;
        frmGlyfon window;
        window.Load();
        const std::vector<ctlGlyfon*> columns = columnsOf(window);
        ASSERT_EQ(columns.size(), 12U);
        std::vector<std::size_t> labelCounts;
        std::size_t allLabels = 0;
        for (ctlGlyfon* column : columns) {
            ASSERT_EQ(column->Controls().Count(), static_cast<std::size_t>(LastIndex(*column) + 1));
            labelCounts.push_back(column->Controls().Count());
            allLabels += column->Controls().Count();
        }
        ASSERT_EQ(allLabels, 185U); // the heights of the design give 8 to 23 labels a column

        std::int64_t ticks = 0;
        for (; ticks < WarmUpTicks; ++ticks)
            tickAll();
        const std::size_t heapAfterWarmUp = heapInUse();

        for (std::int64_t checkpoint = CheckpointSpacing; checkpoint <= SoakTicks;
             checkpoint += CheckpointSpacing) {
            for (; ticks < checkpoint - 1; ++ticks)
                tickAll();
            // Measured before the snapshot below allocates anything.
            const std::size_t heap = heapInUse();
            EXPECT_LE(heap, heapAfterWarmUp + HeapTolerance)
                << "heap grew by " << (heap - heapAfterWarmUp) << " bytes by tick " << ticks;
            const auto before = captionsOf(columns);
            tickAll();
            ++ticks;
            expectTrailAndScroll(columns, before, ticks);
            if (testing::Test::HasFatalFailure()) return;
            ASSERT_EQ(window.Controls().size(), 12U);
            for (std::size_t n = 0; n < columns.size(); ++n)
                ASSERT_EQ(columns[n]->Controls().Count(), labelCounts[n]) << "column " << n;
        }
        EXPECT_EQ(ticks, SoakTicks);
    });
    EXPECT_EQ(status, 0);
}

} // namespace
