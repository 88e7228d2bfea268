#pragma once
// The demonstration loops' synthesiser: loop number 1 to 80 in, two bars of stereo float audio at
// 48 kHz out, the same bytes on every run (a seeded random source of our own, no clock, no
// global state). Each loop is rendered circularly into a buffer of exactly its length: tails that
// run past the end continue at the start and the noise floor is continuous across the seam, so a
// player that repeats the loop makes no click.
//
// Numbering: loop = 10 * family + variant + 1 (family 0..7, variant 0..9); see README.md.
//
// Failure: a number outside 1..80 gives an empty loop. Any thread; no shared state.

#include <cstdint>
#include <string>
#include <vector>

namespace demoloops
{

inline constexpr int kLoopCount = 80;
inline constexpr int kSampleRate = 48000;
// The highest sample magnitude of every loop: -1.5 dBFS, below the promised -1 dBFS so that the
// AAC encoder's small overshoots stay under it too.
inline constexpr double kPeakLimit = 0.8413951416451951;

struct DemoLoop
{
    int number = 0;
    std::string family; // "drums over hiss" ...
    int beatsPerMinute = 0;
    int64_t frames = 0;      // whole bars: 8 beats of 2 880 000 / BPM frames
    std::vector<float> left; // frames samples each
    std::vector<float> right;
};

// See the top of this file.
DemoLoop makeDemoLoop(int number);

// The loop's length in frames (its `frames`) without rendering it; 0 outside 1..80.
int64_t demoLoopFrames(int number);

// The loop as a 32-bit float stereo WAV file; false when the file cannot be written.
bool writeWav(const DemoLoop& loop, const std::string& path);

} // namespace demoloops
