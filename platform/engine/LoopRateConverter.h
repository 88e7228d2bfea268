#pragma once
// The converters a loop is read through: frames mixed into the loop's channels, and the loop
// converted to another rate.
//
// Mixing: a frame's channels are mixed with libswresample's own matrix from the frame's own layout
// wherever libswresample builds one from it; a single channel is mono whatever it is labelled. A
// layout it builds none from (one without a front channel, such as SL+SR, BL+BR+BC or TFL+TFC+TFR,
// or with an unpaired side), and channels in no stated order, are read as a layout of their count
// made only of channels that the stereo and the mono downmix keep, none an LFE: pairs taken in the
// order FL+FR, SL+SR, BL+BR, FLC+FRC, then the centres FC and BC; as many pairs as the file has
// channels on its fuller side, but at least one, and enough that at most two centres remain:
//   channels   no centre                   one centre   two centres
//   2          stereo
//   3                                      3.0
//   4          quad(side) (FL+FR+SL+SR)                 4.0
//   5                                      5.0(side)
//   6          FL+FR+BL+BR+SL+SR                        6.0
//   7                                      7.0
//   8          FL+FR+BL+BR+FLC+FRC+SL+SR                octagonal
// Each of the file's channels takes the next free channel of its own side (left, right or centre:
// by its name, or for channels in no stated order by their place in FFmpeg's default layout for
// the count), else the next free centre, else the next free channel. So every channel is heard,
// and a pair keeps its sides (a left or right channel without a partner goes to a centre).
//
// Rate: LoopRateConverter converts a loop to another rate as the periodic signal it is, while the
// loop is decoded, so that no copy of it at the file's rate is held: the frames stream through
// libswresample (soxr, very high precision) into the result, and only the loop's first and last
// few thousand frames are kept. At the end the two stretches of the result that the filter
// computed from the silence before the loop's start and after its end are converted again from the
// loop itself, read round its seam as a player plays it (its end before its start, its start after
// its end), so the result joins itself as seamlessly as it runs anywhere else. Each such stretch
// starts a whole number of frames at both rates from the loop's first frame, so it lands on the
// result's own frames exactly. A loop too short for both stretches is kept whole and converted
// round its seam at once.
//
// The result is the loop's length rescaled, rounded to the nearest frame but never below one (a
// loop shorter than half a frame at the new rate keeps one frame), starting on the loop's first
// frame.
//
// Failure: any step answers false and fills in the error (libswresample's description, or no
// memory); only std::bad_alloc is thrown.
//
// Threads: one object, one thread.

#include "platform/engine/AudioFileError.h"

#include <array>
#include <cstdint>
#include <vector>

extern "C"
{
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

struct SwrContext;

namespace platform
{

// A converter to planar float in `outLayout` at `outRate`, channels mixed with libswresample's own
// matrix from the input's layout. A rate change uses the soxr engine at very high precision where
// libswresample has it, else libswresample's own filter made long, with its cutoff near Nyquist.
// Input and output start aligned: the first output frame is the first input frame. FFmpeg's error
// number on failure.
int makeConverter(SwrContext** converter, const AVChannelLayout& outLayout, int outRate,
                  const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate);

// The most channels a mixed frame has.
constexpr int kMostMixedChannels = 8;
// For each channel of the layout a frame is read as, the frame's channel that feeds it.
using ChannelFeeds = std::array<int, kMostMixedChannels>;

// makeConverter for frames of `inLayout` (1 to kMostMixedChannels channels), mixed by the rule
// above. Where the frame is read as another layout the converter reads `feeds` for as long as it
// lives. FFmpeg's error number on failure.
int makeMixingConverter(SwrContext** converter, ChannelFeeds& feeds, const AVChannelLayout& outLayout,
                        int outRate, const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate);

// A loop's length of `frames` frames (1 or more) at `fromRate` once converted to `toRate`: rescaled,
// rounded to the nearest frame, at least 1.
int64_t convertedLoopLength(int64_t frames, int fromRate, int toRate);

class LoopRateConverter
{
public:
    using Channels = std::vector<std::vector<float>>;

    // `channels`: 1 or 2; the rates differ.
    LoopRateConverter(int channels, int fromRate, int toRate);
    ~LoopRateConverter();
    LoopRateConverter(const LoopRateConverter&) = delete;
    LoopRateConverter& operator=(const LoopRateConverter&) = delete;

    bool start(AudioFileError& error);
    // Room for a loop of this many frames at the file's rate, made at once.
    void reserve(int64_t loopFrames);
    // The loop's next `frames` frames, one plane per channel.
    bool add(const float* const* planes, int64_t frames, AudioFileError& error);
    // The whole loop converted (its seam too) into `loop`.
    bool finish(Channels& loop, AudioFileError& error);

    // The loop's length at the asked rate (convertedLoopLength).
    int64_t convertedLength(int64_t frames) const;

private:
    bool convert(SwrContext* converter, const float* const* planes, int64_t frames, Channels& into,
                 AudioFileError& error);
    bool convertRound(int64_t start, int64_t count, int64_t skip, int64_t wanted, Channels& into, int64_t at,
                      AudioFileError& error);
    float frameAt(std::size_t channel, int64_t frame) const;

    int channels_, from_, to_;
    int64_t reach_;      // frames at the file's rate the filter reaches across, with room to spare
    int64_t step_;       // the fewest frames at the file's rate that are whole frames at both rates
    int64_t leadIn_;     // the loop's end fed before its start: whole steps, past the reach
    int64_t redoStart_;  // result frames at the start converted again
    int64_t headKept_;   // the loop's first frames kept
    int64_t tailKept_;   // and its last
    int64_t frames_ = 0; // added so far
    SwrContext* stream_ = nullptr;
    Channels head_, tail_, converted_; // tail_: a ring, frame i at i % tailKept_
};

} // namespace platform
