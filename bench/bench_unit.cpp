// `make bench`: the whole plug-in end to end (the audio unit's render block: the gate, then the
// peak limiter in place) beside the same chain of peers, the LSP stereo gate followed by the x42
// digital peak limiter, on the bench's drum-like signal with the limiters driven so that the
// signal's peak lands 12 dB over the ceiling, in 64-, 512- and 4096-frame blocks. Ends with the
// ratio of ours to the peer chain at 512 frames (goal: at most half).

#include "BlockBenchmark.h"
#include "CopyRenderer.h"
#include "DrumSignal.h"
#include "Lv2Peer.h"
#include "Lv2World.h"
#include "PeerRows.h"
#include "UnitRenderer.h"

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
constexpr double kOverDriveDb = 12.0;
constexpr double kRatioGoal = 0.5;
const char* const kGateUri = "http://lsp-plug.in/plugins/lv2/gate_stereo";
const char* const kLimiterUri = "http://gareus.org/oss/lv2/dpl#stereo";

// Two renderers in series: the second reads what the first wrote.
class ChainRenderer final : public BlockRenderer
{
public:
    ChainRenderer(std::unique_ptr<BlockRenderer> first, std::unique_ptr<BlockRenderer> second)
        : first_(std::move(first)), second_(std::move(second))
    {
    }
    void render(const float* left, const float* right, std::uint32_t frames) override
    {
        first_->render(left, right, frames);
        second_->render(first_->outLeft(), first_->outRight(), frames);
    }
    const float* outLeft() const override { return second_->outLeft(); }
    const float* outRight() const override { return second_->outRight(); }
    std::string failure() const override
    {
        const std::string failed = first_->failure();
        return failed.empty() ? second_->failure() : failed;
    }

private:
    std::unique_ptr<BlockRenderer> first_;
    std::unique_ptr<BlockRenderer> second_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const DrumSignal drums(DrumSignal::Shape::drums);
    const double driveDb = kOverDriveDb - 20.0 * std::log10(static_cast<double>(drums.peak()));
    Lv2World world;

    // The gate peer as in bench_gate; the limiter peer as in bench_limiter, at the plug-in's
    // settings after allocation (decay 60 ms).
    const std::vector<std::pair<const char*, float>> gate = {
        {"enabled", 1.0f}, {"sla", 0.0f}, {"scs", 0.0f}, {"gh", 0.0f},
        {"gt", 0.2512f},   {"at", 2.6f},  {"rt", 55.0f}};
    const std::vector<std::pair<const char*, float>> limiter = {{"enable", 1.0f},
                                                                {"gain", static_cast<float>(driveDb)},
                                                                {"threshold", 0.0f},
                                                                {"release", 0.06f},
                                                                {"truepeak", 0.0f}};

    PeerRows rows;
    const auto add = [&rows](std::string label, bool ours, bool peer, MakeRenderer make)
    { addRow(rows, std::move(label), ours, peer, std::move(make)); };
    add("baseline memcpy", false, false, [](std::uint32_t) { return std::make_unique<CopyRenderer>(); });
    add("ours, unit render block (gate + limiter)", true, false,
        [driveDb](std::uint32_t)
        { return std::make_unique<UnitRenderer>(DrumSignal::kSampleRate, driveDb, true); });
    add("ours, unit render block, final limiter off", false, false,
        [driveDb](std::uint32_t)
        { return std::make_unique<UnitRenderer>(DrumSignal::kSampleRate, driveDb, false); });
    add("peer lsp gate_stereo + x42 dpl stereo", false, true,
        [&world, gate, limiter](std::uint32_t block) -> std::unique_ptr<BlockRenderer>
        {
            return std::make_unique<ChainRenderer>(makePeer(world, kGateUri, block, gate),
                                                   makePeer(world, kLimiterUri, block, limiter));
        });

    registerRows(rows, drums, kTimedPasses);
    benchmark::RunSpecifiedBenchmarks();
    char title[256];
    std::snprintf(title, sizeof title,
                  "Whole plug-in speed (gate, then peak limiter driven %+.1f dB) on the drum-like signal "
                  "at 48 kHz: ns per stereo frame, fastest whole pass",
                  driveDb);
    printRows(rows, title, "(lsp gate + x42 limiter)", kRatioGoal, "lsp-plugins-lv2 or x42-plugins");
    benchmark::Shutdown();
    return 0;
}
