// How long a whole redraw of the gate face takes: the painter drawing every element into a Cairo
// image surface at the design size and at double size, beside what the painter costs without any
// rasterising (a recording context) and the floor of clearing the surface. The face is redrawn up
// to 60 times a second while meters move, on the machine that also runs the audio.

#include "interface/PluginFrameBaseEx.h"
#include "interface/YOXGateViewBase.h"
#include "platform/ui/CairoContext.h"
#include "platform/ui/RecordingContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

using platform::ui::CairoContext;
using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::ImageSurface;
using platform::ui::RecordingContext;
using platform::ui::Rect;

constexpr double goalMs = 2.0; // a whole face at 1024 x 680, one core

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Row
{
    std::string label;
    double fastestMs = std::numeric_limits<double>::infinity();
    double meanMs = 0.0;
};

std::vector<Row> rows;

// One row: `draw` is one whole redraw; the surface is cleared before each, as a view's display
// pass does, and the clearing is timed with it.
void add(const std::string& label, int width, int height, std::function<void(ImageSurface&)> draw)
{
    const std::size_t row = rows.size();
    rows.push_back({label});
    std::string name = label;
    std::replace(name.begin(), name.end(), ' ', '_');
    benchmark::RegisterBenchmark(name.c_str(),
                                 [row, width, height, draw](benchmark::State& state)
                                 {
                                     ImageSurface surface(width, height);
                                     double total = 0.0;
                                     std::int64_t count = 0;
                                     for (auto _ : state)
                                     {
                                         const double start = threadCpuMs();
                                         surface.fill(Color::black());
                                         draw(surface);
                                         const double elapsed = threadCpuMs() - start;
                                         rows[row].fastestMs = std::min(rows[row].fastestMs, elapsed);
                                         total += elapsed;
                                         ++count;
                                     }
                                     rows[row].meanMs = count ? total / count : 0.0;
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
}

void drawFaceInto(ImageSurface& surface)
{
    YOXGateViewBase face;
    CairoContext ctx(surface);
    GraphicsContext::Scope scope(&ctx);
    face.drawMain({0.0, 0.0, double(surface.width()), double(surface.height())});
}

void printTable()
{
    std::printf("\n%-34s %12s %12s\n", "face redraw (thread CPU time)", "fastest ms", "mean ms");
    for (const Row& row : rows)
        std::printf("%-34s %12.3f %12.3f\n", row.label.c_str(), row.fastestMs, row.meanMs);
    for (const Row& row : rows)
        if (row.label == "face cairo 1024x680")
            std::printf("goal: a whole face at 1024x680 in at most %.1f ms: %.3f ms mean, %s\n", goalMs,
                        row.meanMs, row.meanMs <= goalMs ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    add("clear only 1024x680", 1024, 680, [](ImageSurface&) {});
    add("face recording 512x340", 512, 340,
        [](ImageSurface&)
        {
            YOXGateViewBase face;
            RecordingContext ctx;
            GraphicsContext::Scope scope(&ctx);
            face.drawMain();
        });
    add("face cairo 512x340", 512, 340, drawFaceInto);
    add("face cairo 1024x680", 1024, 680, drawFaceInto);
    add("plug-in frame cairo 1024x680", 1024, 680,
        [](ImageSurface& surface)
        {
            PluginFrameBaseEx frame;
            CairoContext ctx(surface);
            GraphicsContext::Scope scope(&ctx);
            frame.draw({0.0, 0.0, 1024.0, 680.0});
        });

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    return 0;
}
