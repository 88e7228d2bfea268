#pragma once
// Rows of renderers measured side by side on the drum-like signal in 64-, 512- and 4096-frame
// blocks, for the benches that set our processing beside peers hosted through LV2: each row's
// fastest ns per frame at each block size and its output peak, then one table and the ratio of
// each row of ours to the peer row at 512 frames.

#include "BlockRenderer.h"
#include "DrumSignal.h"
#include "Lv2Peer.h"
#include "Lv2World.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace yoxbench
{

inline constexpr std::array<std::uint32_t, 3> kRowBlocks{64, 512, 4096};
inline constexpr std::size_t kRatioAt = 1; // 512 frames

using MakeRenderer = std::function<std::unique_ptr<BlockRenderer>(std::uint32_t block)>;

struct PeerRow
{
    std::string label;
    MakeRenderer make;
    bool ours = false; // gets a ratio line
    bool peer = false; // what the ratios are taken against
    std::array<double, kRowBlocks.size()> ns{};
    std::array<bool, kRowBlocks.size()> measured{};
    std::string missing;
    float outputPeak = 0.0f;
};
using PeerRows = std::vector<std::unique_ptr<PeerRow>>;

// Appends a row.
void addRow(PeerRows& rows, std::string label, bool ours, bool peer, MakeRenderer make);

// A peer with the given controls set, activated; one that cannot be had comes back invalid.
std::unique_ptr<Lv2Peer> makePeer(Lv2World& world, const char* uri, std::uint32_t block,
                                  const std::vector<std::pair<const char*, float>>& controls);

// One pass in 512-frame blocks: the largest output sample, to show what every row lets through.
float outputPeak(BlockRenderer& renderer, const DrumSignal& signal);

// Probes each row (a renderer that fails marks it missing), measures its output peak and
// registers one benchmark per block size that keeps the fastest of `timedPasses` passes.
void registerRows(PeerRows& rows, const DrumSignal& signal, int timedPasses);

// The table under `title`, then each row of ours over the peer row at 512 frames against `goal`;
// `missingHint` says what to install when the peer row was not measured.
void printRows(const PeerRows& rows, const std::string& title, const char* peerName, double goal,
               const char* missingHint);

} // namespace yoxbench
