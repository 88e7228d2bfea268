// How long a whole redraw of the gate face takes: the painter drawing every element into a Cairo
// image surface at the design size and at double size, beside what the painter costs without any
// rasterising (a recording context) and the floor of clearing the surface. The face is redrawn up
// to 60 times a second while meters move, on the machine that also runs the audio.
//
// Then the face view drawn from its cached layers (FaceLayerCache), each beside the direct whole
// redraw of the same size: a meter tick (the display's strokes over the face held still, redrawn
// in the display's meter rectangle, the area a window back end invalidates for it, and once more
// over the whole view), a knob-drag frame (one knob's value changed, redrawn in the part of the
// face the knob damages, and once more over the whole view), a drag frame followed by a meter
// tick, each in its damage, and a redraw after a resize (the cached layers rebuilt); the same again on
// surfaces of device scale 2, as a window on a scale-2 screen hands them over (sizes marked "@2":
// the face at that size in points, four times the pixels). Each cached frame is
// timed right after a direct whole redraw of the same size, and the goals compare the medians of the two, so
// that a change in the machine's load during the run moves both alike. Page faults per redraw are counted
// after warm-up.

#include "interface/FaceDrawing.h"
#include "interface/PluginFrameBaseEx.h"
#include "interface/YOXDynamicsDisplayView.h"
#include "interface/YOXGateView.h"
#include "interface/YOXGateViewBase.h"
#include "platform/ui/CairoContext.h"
#include "platform/ui/RecordingContext.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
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

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

struct Row
{
    std::string label;
    double fastestMs = std::numeric_limits<double>::infinity();
    double meanMs = 0.0;
    double medianMs = 0.0;
    double directMedianMs = 0.0;  // the paired direct redraws (0 when the row has none)
    double faultsPerRedraw = 0.0; // after the first kWarmUp redraws
};

double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0.0;
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

constexpr std::int64_t kWarmUp = 20;

std::vector<Row> rows;

void drawFaceInto(ImageSurface& surface);

// A surface of width x height points at `scale` pixels a point, the scale carried by the surface.
std::unique_ptr<ImageSurface> surfaceOf(int width, int height, int scale)
{
    auto surface = std::make_unique<ImageSurface>(width * scale, height * scale);
    cairo_surface_set_device_scale(surface->surface(), scale, scale);
    return surface;
}

// One row: `draw` is one whole redraw; the surface is cleared before each, as a view's display
// pass does, and the clearing is timed with it (unless `clears` is false: the row clears what it
// redraws itself). With `paired`, each redraw is preceded by a timed direct whole redraw of the
// face on a surface of the same size. The surfaces are `scale` pixels a point.
void add(const std::string& label, int width, int height, std::function<void(ImageSurface&)> draw,
         bool clears = true, bool paired = false, int scale = 1)
{
    const std::size_t row = rows.size();
    rows.push_back({label});
    std::string name = label;
    std::replace(name.begin(), name.end(), ' ', '_');
    benchmark::RegisterBenchmark(name.c_str(),
                                 [row, width, height, draw, clears, paired, scale](benchmark::State& state)
                                 {
                                     const auto ownSurface = surfaceOf(width, height, scale);
                                     const auto ownDirectSurface = surfaceOf(width, height, scale);
                                     ImageSurface& surface = *ownSurface;
                                     ImageSurface& directSurface = *ownDirectSurface;
                                     std::vector<double> samples;
                                     std::vector<double> directSamples;
                                     long faults = 0;
                                     for (auto _ : state)
                                     {
                                         if (paired)
                                         {
                                             const double start = threadCpuMs();
                                             directSurface.fill(Color::black());
                                             drawFaceInto(directSurface);
                                             directSamples.push_back(threadCpuMs() - start);
                                         }
                                         const long faultsBefore = minorFaults();
                                         const double start = threadCpuMs();
                                         if (clears)
                                             surface.fill(Color::black());
                                         draw(surface);
                                         const double elapsed = threadCpuMs() - start;
                                         if (std::int64_t(samples.size()) >= kWarmUp)
                                             faults += minorFaults() - faultsBefore;
                                         samples.push_back(elapsed);
                                     }
                                     // Google Benchmark runs this more than once: the last run counts.
                                     Row& result = rows[row];
                                     result = Row{result.label};
                                     const auto count = std::int64_t(samples.size());
                                     for (const double sample : samples)
                                     {
                                         result.fastestMs = std::min(result.fastestMs, sample);
                                         result.meanMs += sample / double(count);
                                     }
                                     result.medianMs = median(samples);
                                     result.directMedianMs = median(directSamples);
                                     result.faultsPerRedraw =
                                         count > kWarmUp ? double(faults) / double(count - kWarmUp) : 0.0;
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
}

void drawFaceInto(ImageSurface& surface)
{
    YOXGateViewBase face;
    double scaleX = 1.0, scaleY = 1.0;
    cairo_surface_get_device_scale(surface.surface(), &scaleX, &scaleY);
    CairoContext ctx(surface);
    GraphicsContext::Scope scope(&ctx);
    face.drawMain({0.0, 0.0, surface.width() / scaleX, surface.height() / scaleY});
}

// The face view and the display over it, as the plug-in's container holds them.
struct CachedFace
{
    CachedFace(double width, double height)
        : face(std::make_shared<YOXGateView>(Rect{0.0, 0.0, width, height})),
          display(std::make_shared<YOXDynamicsDisplayView>(Rect{0.0, 0.0, width, height}))
    {
    }
    void draw(ImageSurface& surface, const std::optional<Rect>& dirty = std::nullopt)
    {
        CairoContext ctx(surface);
        GraphicsContext::Scope scope(&ctx);
        if (dirty)
        {
            ctx.clipToRect(*dirty);
            ctx.fillRect(*dirty, Color::black());
        }
        face->draw(face->bounds());
        display->draw(display->bounds());
    }
    // What the face damages when only knob `knob`'s value changes, and what the display damages on
    // a meter tick: the views' own damage rectangles, widened to whole pixels as a window back end
    // redraws them.
    Rect knobRect(int knob) const
    {
        return wholePixels(face_drawing::canvasPartInView(face->baseClass().knobRegions(knob)[0],
                                                          ResizingBehavior0::aspectFit,
                                                          YOXGateViewBase::canvas, face->bounds()));
    }
    Rect meterRect() const
    {
        return wholePixels(face_drawing::canvasPartInView(
            YOXDynamicsDisplayViewBase::meterOnCanvas, ResizingBehavior0::aspectFit,
            YOXDynamicsDisplayViewBase::canvas, display->bounds()));
    }
    static Rect wholePixels(const Rect& r)
    {
        const double left = std::floor(r.minX()), top = std::floor(r.minY());
        return {left, top, std::ceil(r.maxX()) - left, std::ceil(r.maxY()) - top};
    }
    std::shared_ptr<YOXGateView> face;
    std::shared_ptr<YOXDynamicsDisplayView> display;
    int tick = 0;
};

void addCachedRows(int width, int height, int scale = 1)
{
    const std::string size =
        std::to_string(width) + "x" + std::to_string(height) + (scale > 1 ? "@" + std::to_string(scale) : "");
    const auto meterTick = std::make_shared<CachedFace>(width, height);
    add(
        "meter tick (meter rect) " + size, width, height,
        [meterTick](ImageSurface& surface)
        {
            const float v = (++meterTick->tick % 2) ? 0.4f : 0.6f;
            meterTick->display->setCompressionValues(v, 1.0f - v);
            meterTick->draw(surface, meterTick->meterRect());
        },
        false, true, scale);
    const auto meterTickWhole = std::make_shared<CachedFace>(width, height);
    add(
        "meter tick (whole view) " + size, width, height,
        [meterTickWhole](ImageSurface& surface)
        {
            const float v = (++meterTickWhole->tick % 2) ? 0.4f : 0.6f;
            meterTickWhole->display->setCompressionValues(v, 1.0f - v);
            meterTickWhole->draw(surface);
        },
        true, true, scale);
    const auto knobDrag = std::make_shared<CachedFace>(width, height);
    knobDrag->face->baseClass().isMixActive = true;
    add(
        "knob-drag frame " + size, width, height,
        [knobDrag](ImageSurface& surface)
        {
            knobDrag->face->baseClass().valueMix = 0.3 + 0.001 * (++knobDrag->tick % 400);
            knobDrag->draw(surface);
        },
        true, true, scale);
    const auto knobDragRect = std::make_shared<CachedFace>(width, height);
    knobDragRect->face->baseClass().isMixActive = true;
    add(
        "knob-drag frame (knob rect) " + size, width, height,
        [knobDragRect](ImageSurface& surface)
        {
            knobDragRect->face->baseClass().valueMix = 0.3 + 0.001 * (++knobDragRect->tick % 400);
            knobDragRect->draw(surface, knobDragRect->knobRect(5));
        },
        false, true, scale);
    // While a knob is dragged the meters keep ticking: a drag frame then a tick, each in its damage.
    const auto dragAndTick = std::make_shared<CachedFace>(width, height);
    dragAndTick->face->baseClass().isMixActive = true;
    add(
        "drag frame + meter tick (damage) " + size, width, height,
        [dragAndTick](ImageSurface& surface)
        {
            const int tick = ++dragAndTick->tick;
            dragAndTick->face->baseClass().valueMix = 0.3 + 0.001 * (tick % 400);
            dragAndTick->draw(surface, dragAndTick->knobRect(5));
            const float v = (tick % 2) ? 0.4f : 0.6f;
            dragAndTick->display->setCompressionValues(v, 1.0f - v);
            dragAndTick->draw(surface, dragAndTick->meterRect());
        },
        false, true, scale);
    const auto resized = std::make_shared<CachedFace>(width, height);
    add(
        "redraw after resize " + size, width, height,
        [resized, width, height](ImageSurface& surface)
        {
            const double shrink = (++resized->tick % 2) ? 2.0 : 0.0;
            resized->face->setFrame({0.0, 0.0, width - shrink, height - shrink});
            resized->display->setFrame({0.0, 0.0, width - shrink, height - shrink});
            resized->draw(surface);
        },
        true, true, scale);
    const auto settled = std::make_shared<CachedFace>(width, height);
    add(
        "resize, then a second frame " + size, width, height,
        [settled, width, height](ImageSurface& surface)
        {
            const double shrink = (++settled->tick % 2) ? 2.0 : 0.0;
            settled->face->setFrame({0.0, 0.0, width - shrink, height - shrink});
            settled->display->setFrame({0.0, 0.0, width - shrink, height - shrink});
            settled->draw(surface); // drawn directly while the size is new
            settled->draw(surface); // the size holds: the layers are rebuilt
        },
        true, true, scale);
}

const Row* rowNamed(const std::string& label)
{
    for (const Row& row : rows)
        if (row.label == label)
            return &row;
    return nullptr;
}

void printTable()
{
    std::printf("\n%-38s %12s %12s %12s %14s\n", "face redraw (thread CPU time)", "fastest ms", "median ms",
                "mean ms", "faults/redraw");
    for (const Row& row : rows)
        std::printf("%-38s %12.3f %12.3f %12.3f %14.2f\n", row.label.c_str(), row.fastestMs, row.medianMs,
                    row.meanMs, row.faultsPerRedraw);
    for (const std::string size : {"512x340", "1024x680", "512x340@2", "1024x680@2"})
    {
        const bool scaled = size.find('@') != std::string::npos;
        // Each cached row against the direct whole redraws timed beside it.
        const auto ratio = [](const Row& row) { return row.medianMs / row.directMedianMs; };
        const auto goal = [&](const std::string& label, double most)
        {
            if (const Row* row = rowNamed(label); row != nullptr && row->directMedianMs > 0.0)
                std::printf("goal: %-34s at most %.2f x direct: %.3f x, %s\n", label.c_str(), most,
                            ratio(*row), ratio(*row) <= most ? "met" : "MISSED");
        };
        goal("meter tick (meter rect) " + size, scaled ? 0.15 : 0.1);
        goal("knob-drag frame (knob rect) " + size, 0.2);
        if (const Row* row = rowNamed("knob-drag frame " + size); row != nullptr && row->directMedianMs > 0.0)
            std::printf("      a knob-drag frame over the whole view (no damage tracking): %.3f x direct\n",
                        ratio(*row));
        // While the size changes from frame to frame the face is drawn directly; the first frame at
        // a size that holds rebuilds the layers: the pair of frames less the first.
        const Row* resizing = rowNamed("redraw after resize " + size);
        const Row* settled = rowNamed("resize, then a second frame " + size);
        if (resizing != nullptr && settled != nullptr && resizing->directMedianMs > 0.0 &&
            settled->directMedianMs > 0.0)
        {
            const double rebuild = ratio(*settled) - ratio(*resizing);
            std::printf("      a redraw while the size changes (drawn directly): %.3f x direct\n",
                        ratio(*resizing));
            std::printf("goal: %-34s at most 1.3 x direct: %.3f x, %s\n",
                        ("redraw that rebuilds the layers " + size).c_str(), rebuild,
                        rebuild <= 1.3 ? "met" : "MISSED");
        }
        if (const Row* row = rowNamed("knob-drag frame " + size))
            std::printf("goal: no page faults per redraw in steady state (%s cached): %.2f, %s\n",
                        size.c_str(), row->faultsPerRedraw, row->faultsPerRedraw == 0.0 ? "met" : "MISSED");
    }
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
    addCachedRows(512, 340);
    addCachedRows(1024, 680);
    addCachedRows(512, 340, 2);
    addCachedRows(1024, 680, 2);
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
