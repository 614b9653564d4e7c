// In-process benchmarks of a tick and the repaint it causes, on Qt's offscreen platform.
//
//   glyfon_bench [Google Benchmark options]
//       times the shipped window's frame, the glyph-cache limit, one column of 1 to 2300
//       labels, and prints the ratios the performance budget is stated in. The window's frame
//       and the limit are timed twice: with the caches as the frame before left them (hot),
//       and with the processor's caches evicted before every frame (cold), as they are when
//       the real program wakes for a tick after 250 ms of other programs running.
//   glyfon_bench --scene=window|limit|column:LABELS --frames=N [--warmup=W]
//       the driver bench/instructions runs under callgrind: it fills the glyph cache, runs W
//       frames, then N frames inside measuredFrames(), the only function callgrind counts.
#include "Scenes.h"

#include "platform/toolkit/GlyphCache.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Frames before timing starts, after the glyph cache has been filled.
constexpr int DefaultWarmup = 20;

void warmUp(const std::function<void()>& frame, int frames) {
    for (int i = 0; i < frames; ++i)
        frame();
}

// Pushes the program's code and data out of the processor's caches by writing to every cache line
// of a buffer twice the size of the last-level cache, as the other programs of a machine do
// between two ticks.
class CacheEvictor {
public:
    CacheEvictor() : buffer_(evictionBytes()) {}
    void Evict() {
        for (std::size_t i = 0; i < buffer_.size(); i += LineBytes)
            buffer_[i] = static_cast<char>(buffer_[i] + 1);
        benchmark::DoNotOptimize(buffer_.data());
        benchmark::ClobberMemory();
    }

private:
    static constexpr std::size_t LineBytes = 64;
    // The last-level cache this processor sees, from sysfs (the system call's figure can be the
    // whole package's, or more: 256 MiB on a virtual machine whose cores see 32 MiB).
    static std::size_t evictionBytes() {
        constexpr std::size_t Fallback = std::size_t{32} << 20U; // when the system does not say
        std::size_t lastLevel = 0;
        if (std::FILE* size = std::fopen("/sys/devices/system/cpu/cpu0/cache/index3/size", "r")) {
            unsigned long kib = 0;
            if (std::fscanf(size, "%luK", &kib) == 1) lastLevel = std::size_t{kib} << 10U;
            std::fclose(size);
        }
        if (lastLevel == 0) {
            const long reported = sysconf(_SC_LEVEL3_CACHE_SIZE);
            lastLevel = reported > 0 ? static_cast<std::size_t>(reported) : Fallback;
        }
        return 2 * lastLevel;
    }
    std::vector<char> buffer_;
};

// Runs `frame` once per iteration, the caches evicted before each outside the timing.
template <class Frame> void coldFrames(benchmark::State& state, Frame frame) {
    CacheEvictor evictor;
    for (auto _ : state) {
        state.PauseTiming();
        evictor.Evict();
        state.ResumeTiming();
        frame();
    }
}

void reportRenders(benchmark::State& state, std::size_t cacheBefore) {
    state.counters["new_glyphs"] =
        static_cast<double>(platform::sharedGlyphCache().size() - cacheBefore);
}

void shippedWindowFrames(benchmark::State& state, bool cold) {
    bench::ShippedWindow window;
    warmUp([&] { window.Frame(); }, DefaultWarmup);
    const long paintsBefore = window.Paints();
    const std::size_t cacheBefore = platform::sharedGlyphCache().size();
    if (cold) {
        coldFrames(state, [&] { window.Frame(); });
    } else {
        for (auto _ : state)
            window.Frame();
    }
    if (window.Paints() == paintsBefore) state.SkipWithError("the frames painted nothing");
    state.counters["paints_per_frame"] =
        benchmark::Counter(static_cast<double>(window.Paints() - paintsBefore) /
                           static_cast<double>(state.iterations()));
    state.counters["cells"] = static_cast<double>(window.Cells().size());
    reportRenders(state, cacheBefore);
}

void BM_ShippedWindowFrame(benchmark::State& state) {
    shippedWindowFrames(state, false);
}
BENCHMARK(BM_ShippedWindowFrame)->Unit(benchmark::kMicrosecond);

void BM_ShippedWindowFrameCold(benchmark::State& state) {
    shippedWindowFrames(state, true);
}
// A fixed count: each eviction takes some milliseconds, outside the timing but not the run.
constexpr int ColdFrames = 400;
BENCHMARK(BM_ShippedWindowFrameCold)->Iterations(ColdFrames)->Unit(benchmark::kMicrosecond);

bench::CacheLimit cacheLimit() {
    std::vector<QRect> cells;
    QImage::Format format = QImage::Format_RGB32;
    {
        bench::ShippedWindow window;
        cells = window.Cells();
        format = window.BackingFormat();
    }
    return {std::move(cells), format};
}

void BM_GlyphCacheLimitFrame(benchmark::State& state) {
    bench::CacheLimit limit = cacheLimit();
    for (auto _ : state)
        limit.Frame();
}
BENCHMARK(BM_GlyphCacheLimitFrame)->Unit(benchmark::kMicrosecond);

void BM_GlyphCacheLimitFrameCold(benchmark::State& state) {
    bench::CacheLimit limit = cacheLimit();
    coldFrames(state, [&] { limit.Frame(); });
}
BENCHMARK(BM_GlyphCacheLimitFrameCold)->Iterations(ColdFrames)->Unit(benchmark::kMicrosecond);

void BM_ColumnFrame(benchmark::State& state) {
    const int labels = static_cast<int>(state.range(0));
    bench::SingleColumn column(labels);
    warmUp([&] { column.Frame(); }, DefaultWarmup);
    const long paintsBefore = column.Paints();
    const std::size_t cacheBefore = platform::sharedGlyphCache().size();
    for (auto _ : state)
        column.Frame();
    if (column.Paints() == paintsBefore) state.SkipWithError("the frames painted nothing");
    state.counters["labels"] = labels;
    state.counters["per_label"] = benchmark::Counter(static_cast<double>(labels),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    reportRenders(state, cacheBefore);
}
BENCHMARK(BM_ColumnFrame)->Arg(1)->Arg(23)->Arg(230)->Arg(2300)->Unit(benchmark::kMicrosecond);

// A second resize of a column to the size it has: every label laid out again and brought to the
// front in turn, then the paint order read as a paint would. Linear in the labels: the report's
// complexity line says so, and the time per label stays flat from 1024 to 32768 labels.
void BM_ColumnRelayout(benchmark::State& state) {
    const int labels = static_cast<int>(state.range(0));
    ctlGlyfon column;
    const auto height = static_cast<float>(bench::HeightForLabels(labels));
    column.Move(0, 0, 255, height);
    if (column.Controls().Count() != static_cast<std::size_t>(labels))
        state.SkipWithError("the column did not get its label count");
    for (auto _ : state) {
        column.Move(0, 0, 255, height);
        benchmark::DoNotOptimize(column.Controls().paintOrder().data());
    }
    state.SetComplexityN(labels);
    state.counters["per_label"] = benchmark::Counter(static_cast<double>(labels),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_ColumnRelayout)
    ->RangeMultiplier(2)
    ->Range(1024, 32768)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// The console report, keeping each benchmark's CPU time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // One figure per benchmark: the median when repetitions are asked for, else the run.
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations <= 0) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median)
                cpuPerIteration_[nameOf(run)] =
                    run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        const auto window = find("BM_ShippedWindowFrame");
        const auto limit = find("BM_GlyphCacheLimitFrame");
        if (window && limit)
            std::printf(
                "\nshipped window frame / glyph-cache limit (CPU time): %.2fx (budget 2x)\n",
                *window / *limit);
        const auto coldWindow = find("BM_ShippedWindowFrameCold");
        const auto coldLimit = find("BM_GlyphCacheLimitFrameCold");
        if (window && coldWindow)
            std::printf("shipped window frame, cold / hot caches: %.0f / %.0f us = %.1fx\n",
                        *coldWindow * 1e6, *window * 1e6, *coldWindow / *window);
        if (coldWindow && coldLimit)
            std::printf("shipped window frame / glyph-cache limit, cold caches: %.2fx\n",
                        *coldWindow / *coldLimit);
        // The one-label column is mostly the frame's fixed cost; from 23 labels on the cost
        // per label shows how the rest grows.
        for (const int first : {1, 23}) {
            double cheapest = 0;
            double dearest = 0;
            for (const int labels : {1, 23, 230, 2300}) {
                const auto column = find("BM_ColumnFrame/" + std::to_string(labels));
                if (!column || labels < first) continue;
                const double perLabel = *column / labels;
                if (first == 1)
                    std::printf("column of %4d labels: %.3f us per label\n", labels,
                                perLabel * 1e6);
                cheapest = cheapest == 0 ? perLabel : std::min(cheapest, perLabel);
                dearest = std::max(dearest, perLabel);
            }
            if (cheapest > 0)
                std::printf("cost per label from %d to 2300 labels, dearest / cheapest: %.2fx "
                            "(budget 1.5x)\n",
                            first, dearest / cheapest);
        }
    }

private:
    // The benchmark and its argument, without the fixed iteration count some have.
    static std::string nameOf(const Run& run) {
        const std::string& args = run.run_name.args;
        return run.run_name.function_name + (args.empty() ? "" : "/" + args);
    }
    std::optional<double> find(const std::string& name) const {
        const auto found = cpuPerIteration_.find(name);
        if (found == cpuPerIteration_.end()) return std::nullopt;
        return found->second;
    }
    std::map<std::string, double> cpuPerIteration_;
};

// The frames callgrind counts; kept out of line so that its name stays in the profile.
extern "C" __attribute__((noinline)) void measuredFrames(const std::function<void()>* frame,
                                                         int frames) {
    for (int i = 0; i < frames; ++i)
        (*frame)();
}

std::optional<std::string_view> option(int argc, char** argv, std::string_view name) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument.size() > name.size() && argument.substr(0, name.size()) == name &&
            argument[name.size()] == '=')
            return argument.substr(name.size() + 1);
    }
    return std::nullopt;
}

std::optional<int> positiveNumber(std::string_view text) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(std::string(text));
}

int usage(const char* message) {
    std::fprintf(stderr,
                 "glyfon_bench: %s\nusage: glyfon_bench [benchmark options]\n"
                 "       glyfon_bench --scene=window|limit|column:LABELS --frames=N [--warmup=W]\n",
                 message);
    return 2;
}

// Runs one scene for callgrind and prints what it did per frame.
int drive(std::string_view scene, int frames, int warmup) {
    std::unique_ptr<bench::ShippedWindow> window;
    std::unique_ptr<bench::CacheLimit> limit;
    std::unique_ptr<bench::SingleColumn> column;
    std::function<void()> frame;
    std::function<long()> paints = [] { return 0L; };
    long cells = 0;
    if (scene == "window") {
        window = std::make_unique<bench::ShippedWindow>();
        frame = [&] { window->Frame(); };
        paints = [&] { return window->Paints(); };
        cells = static_cast<long>(window->Cells().size());
    } else if (scene == "limit") {
        bench::ShippedWindow shipped;
        const std::vector<QRect> shippedCells = shipped.Cells();
        cells = static_cast<long>(shippedCells.size());
        limit = std::make_unique<bench::CacheLimit>(shippedCells, shipped.BackingFormat());
        frame = [&] { limit->Frame(); };
    } else if (scene.substr(0, 7) == "column:") {
        const auto labels = positiveNumber(scene.substr(7));
        if (!labels || *labels < 1 || *labels > 100000)
            return usage("a column needs 1 to 100000 labels");
        column = std::make_unique<bench::SingleColumn>(*labels);
        frame = [&] { column->Frame(); };
        paints = [&] { return column->Paints(); };
        cells = *labels;
    } else {
        return usage("unknown scene");
    }
    bench::FillGlyphCache();
    warmUp(frame, warmup);
    const long paintsBefore = paints();
    const std::size_t cacheBefore = platform::sharedGlyphCache().size();
    measuredFrames(&frame, frames);
    std::printf("scene %.*s: %d frames, %ld cells, %.2f paint events per frame, %zu glyphs "
                "rendered while measured\n",
                static_cast<int>(scene.size()), scene.data(), frames, cells,
                static_cast<double>(paints() - paintsBefore) / frames,
                platform::sharedGlyphCache().size() - cacheBefore);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    if (const auto scene = option(argc, argv, "--scene")) {
        const auto frames = positiveNumber(option(argc, argv, "--frames").value_or(""));
        const auto warmup =
            positiveNumber(option(argc, argv, "--warmup").value_or(std::to_string(DefaultWarmup)));
        if (!frames || *frames == 0) return usage("--frames needs a number above 0");
        if (!warmup) return usage("--warmup needs a number");
        return drive(*scene, *frames, *warmup);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    bench::FillGlyphCache();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
