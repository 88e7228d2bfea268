// `make bench`: the platform peak limiter against the x42 digital peak limiter (hosted through LV2),
// on the bench's drum-like signal driven 12 dB over the ceiling, in 64-, 512- and 4096-frame
// blocks; ends with one table and the ratio of ours to the peer at 512 frames.

#include "BlockBenchmark.h"
#include "CopyRenderer.h"
#include "DrumSignal.h"
#include "LimiterRenderer.h"
#include "Lv2Peer.h"
#include "Lv2World.h"
#include "PeerRows.h"

#include "platform/foundation/Console.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace yoxbench;

constexpr int kTimedPasses = 5;
constexpr double kOverDriveDb = 12.0; // the signal's peak lands this far over the ceiling
constexpr double kPeerRatioGoal = 1.0;
const char* const kPeerUri = "http://gareus.org/oss/lv2/dpl#stereo";

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const DrumSignal drums(DrumSignal::Shape::drums);
    const double driveDb = kOverDriveDb - 20.0 * std::log10(static_cast<double>(drums.peak()));
    Lv2World world;

    PeerRows rows;
    const auto add = [&rows](std::string label, bool ours, bool peer, MakeRenderer make)
    { addRow(rows, std::move(label), ours, peer, std::move(make)); };
    add("baseline memcpy", false, false, [](std::uint32_t) { return std::make_unique<CopyRenderer>(); });
    // The plug-in's settings after allocation, then the unit's defaults.
    add("ours, attack 30 ms, decay 60 ms", true, false,
        [driveDb](std::uint32_t) { return std::make_unique<LimiterRenderer>(0.03, 0.06, driveDb); });
    add("ours, attack 12 ms, decay 24 ms", true, false,
        [driveDb](std::uint32_t) { return std::make_unique<LimiterRenderer>(0.012, 0.024, driveDb); });
    const std::vector<std::pair<const char*, float>> controls = {{"enable", 1.0f},
                                                                 {"gain", static_cast<float>(driveDb)},
                                                                 {"threshold", 0.0f},
                                                                 {"release", 0.06f},
                                                                 {"truepeak", 0.0f}};
    add("peer x42 dpl stereo, release 60 ms", false, true,
        [&world, controls](std::uint32_t block) -> std::unique_ptr<BlockRenderer>
        { return makePeer(world, kPeerUri, block, controls); });

    registerRows(rows, drums, kTimedPasses);
    benchmark::RunSpecifiedBenchmarks();
    char title[256];
    std::snprintf(title, sizeof title,
                  "Peak limiter speed on a %.0f s stereo drum-like signal at 48 kHz, driven %+.1f dB "
                  "(its peak %.1f dB over the ceiling): ns per stereo frame, fastest whole pass",
                  static_cast<double>(drums.frames()) / DrumSignal::kSampleRate, driveDb, kOverDriveDb);
    printRows(rows, title, "x42", kPeerRatioGoal, "x42-plugins");
    benchmark::Shutdown();
    return 0;
}
