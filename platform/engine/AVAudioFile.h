#pragma once
// An audio file opened for reading as a loop (.m4a with AAC or ALAC, and whatever else FFmpeg
// reads): the whole first audio stream is decoded at open into 32-bit float, one run per played
// channel, at the file's own rate or, when a rate is asked for, converted once to that rate.
//
// Channels: only what is played is kept. A mono file stays mono; a file of two or more channels
// becomes stereo, mixed from its own channel layout with libswresample's standard matrix (left and
// right as they are, the left and right of centre into their side at full level, a centre at
// -3 dB into both sides, side and back channels at -3 dB into their side, a back centre at -6 dB
// into both, the LFE left out), so nothing is remixed by accident and no unplayed channel is held.
// A layout that matrix cannot be built from (libswresample is asked; one without a front channel,
// such as SL+SR, BL+BR+BC, TFL+TFC+TFR or BL+BR+SL+SR), and channels in no stated order, are read
// as a layout of their count made only of channels the matrix keeps, none an LFE, each of the
// file's channels taking one on its own side (the table is in LoopRateConverter.h): every channel
// is heard, and a pair plays as left and right. Every file of 1 to 8 channels thus plays; should a
// converter still not be made, the refusal names the layout ("cannot convert the channel layout
// '<layout>' at <rate> Hz to the loop's <n> channels: <FFmpeg's text>").
// A stream that changes its channels, rate or sample format part-way (concatenated MP3 or ADTS
// files) is converted frame by frame to what its first frame set: its layout (by the same matrix,
// so a mono part goes to both sides at -3 dB and a stereo part into mono as the -3 dB sum of its
// sides) and its rate.
//
// Length: cut at the length the container stores for the stream, so the encoder's padding never
// reaches a player and loops join sample-exactly. A file that stores its length and whose last
// packet was cut by its end, or that decodes to less than that length (what the decoder drops
// itself counted in: an encoder's delay and padding, which an MP3's stored length includes), is
// refused as "the file is truncated: <x> of <y> frames could be decoded".
//
// Rate: converted while decoded (LoopRateConverter: libswresample, soxr at very high precision) as
// the periodic signal a loop is: across the seam the filter reads what a player plays there (the
// loop's end before its start, its start after its end); the result is the length rescaled
// (rounded to the nearest frame, and at least one frame: a loop shorter than half a frame at the
// asked rate keeps one), starting on the loop's first frame. No copy at the file's rate is held.
//
// Bounds, so that the costliest file opens in well under half a second and holds well under
// 64 MiB (see the constants below; bench_engine's open rows): at most kMostFrames frames a channel
// at the rate read at (16 MiB for stereo, all that a loop holds), at most kMostDecodedSamples
// samples (frames times the file's channels) decoded at the file's own rate, 1 to 8 channels, 8 to
// 768 kHz. Both bounds hold, so a loop lasts at most the lesser of kMostFrames / (the rate read at)
// and kMostDecodedSamples / (the file's channels x its rate) seconds: read at 48 kHz from 48 kHz,
// 43.7 s of mono, but 21.8 s of stereo and 5.5 s of 7.1 (the samples bound). A stored length past
// a bound refuses the file before anything is decoded ("the file lasts <h:mm:ss>, <n> frames ...:
// more than the <bound> ..."); a stream that stores none stops being decoded once it passes one
// ("the audio runs past the <bound> ..."); nothing is allocated beyond. A shape past the bounds:
// "unsupported channel count or sample rate: <n> channels at <rate> Hz (a loop has 1 to 8
// channels at 8000 to 768000 Hz)".
//
// Opening: through FfmpegInput (the checked, non-blocking descriptor of the file alone; FFmpeg's
// errors as one console line "AVAudioFile: FFmpeg (<part>): <text>").
//
// Failure: open() answers no file and an error whose description names the cause (missing file,
// not a regular file, no audio stream, undecodable data, a truncated file, a file past a bound, an
// unsupported shape, a rate that cannot be converted to, no memory). Nothing is thrown.
//
// Threads: open on a control thread (it reads and decodes the whole file); the object is then
// immutable, and its samples may be read from any thread, the render thread included.

#include "platform/audio/AVAudioFormat.h"
#include "platform/audio/AudioRecords.h"
#include "platform/engine/AudioFileError.h"
#include "platform/foundation/Url.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform
{

class AVAudioFile
{
public:
    // Frames a channel may hold at the rate read at: 2 097 152, 8 MiB a channel as float, 16 MiB
    // for stereo. It is the bound a loop meets first only where the rate read at is at least the
    // file's channels times its rate: a mono file read at its own rate or higher (43.7 s at 48 kHz,
    // 21.8 s at 96 kHz, 10.9 s at 192 kHz), stereo at 48 kHz read at 96 kHz or higher. Otherwise
    // kMostDecodedSamples bounds it first: stereo at 48 kHz read at 48 kHz lasts at most 21.8 s,
    // not 43.7 s. The loops last 3.75 to 8 s.
    static constexpr int64_t kMostFrames = int64_t{1} << 21;
    // Samples (frames times the file's channels) decoded at the file's own rate: 2 097 152, that is
    // 2 097 152 / channels frames at the file's rate (21.8 s of stereo at 48 kHz, 5.5 s of 7.1 at
    // 48 kHz, 32.8 s of 7.1 at 8 kHz, 0.68 s of 7.1 at 384 kHz), whatever the rate read at: what
    // decoding costs (8 MiB as float; only the played channels at the rate read at are kept).
    static constexpr int64_t kMostDecodedSamples = int64_t{1} << 21;
    static constexpr AVAudioChannelCount kMostFileChannels = AudioBufferList::kMaxBuffers;
    static constexpr int kLowestRate = 8000;
    static constexpr int kHighestRate = 768000;

    // See the top of this file. `error` (when given) is filled in on failure. `sampleRate`: the
    // rate in Hz to convert to; 0 keeps the file's own rate.
    static std::shared_ptr<const AVAudioFile> open(const Url& url, AudioFileError* error = nullptr,
                                                   double sampleRate = 0.0);

    const Url& url() const { return url_; }
    // Non-interleaved float, one channel for a mono file and two for any other, at the asked rate
    // (else the file's).
    const AVAudioFormat& processingFormat() const { return format_; }
    // Frames per channel.
    int64_t length() const { return length_; }
    // The samples of one channel (length() floats); null past the last channel.
    const float* channelData(AVAudioChannelCount channel) const;

private:
    AVAudioFile(Url url, AVAudioFormat format, std::vector<std::vector<float>> channels);

    Url url_;
    AVAudioFormat format_;
    std::vector<std::vector<float>> channels_;
    int64_t length_ = 0;
};

} // namespace platform
