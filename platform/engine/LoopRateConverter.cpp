#include "platform/engine/LoopRateConverter.h"

#include "platform/engine/FfmpegInput.h"

extern "C"
{
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <memory>
#include <numeric>

namespace platform
{
namespace
{

// Frames the filter is taken to reach across the seam on each side, counted at the lower of the
// two rates: more than it does (about 140 frames there).
constexpr int64_t kSeamFrames = 512;
// Frames handed to a converter per call while the seam is converted.
constexpr int64_t kChunkFrames = 4096;

using Owned = std::unique_ptr<SwrContext*, void (*)(SwrContext**)>;

int64_t ceilDivide(int64_t value, int64_t by)
{
    return (value + by - 1) / by;
}

bool fail(AudioFileError& error, int code)
{
    error = {code, ffmpegErrorText(code)};
    return false;
}

// ---- The layout rule ----

// A libswresample converter's log offset that turns its errors into debugging lines, which
// FFmpeg's log callback drops.
constexpr int kQuietLog = AV_LOG_DEBUG - AV_LOG_ERROR;

// Asks libswresample whether it mixes frames of `inLayout` into `outLayout` (builds its matrix):
// 0 when it does, else its error number. Asked of a converter set up at the frames' own rate (no
// filter is made) with its errors kept off the console: a layout it refuses is read as another.
int mixesFrom(const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate,
              const AVChannelLayout& outLayout)
{
    SwrContext* probe = nullptr;
    // FFmpeg 5 takes the layouts without const; it only reads them.
    int status =
        swr_alloc_set_opts2(&probe, const_cast<AVChannelLayout*>(&outLayout), AV_SAMPLE_FMT_FLTP, inRate,
                            const_cast<AVChannelLayout*>(&inLayout), inFormat, inRate, kQuietLog, nullptr);
    if (status >= 0)
        status = swr_init(probe);
    swr_free(&probe);
    return std::min(status, 0);
}

enum class Side
{
    left,
    right,
    centre
};

// The side of the listener a channel is on, by its name.
Side sideOf(AVChannel channel)
{
    switch (channel)
    {
    case AV_CHAN_FRONT_LEFT:
    case AV_CHAN_BACK_LEFT:
    case AV_CHAN_FRONT_LEFT_OF_CENTER:
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_TOP_FRONT_LEFT:
    case AV_CHAN_TOP_BACK_LEFT:
    case AV_CHAN_STEREO_LEFT:
    case AV_CHAN_WIDE_LEFT:
    case AV_CHAN_SURROUND_DIRECT_LEFT:
    case AV_CHAN_TOP_SIDE_LEFT:
    case AV_CHAN_BOTTOM_FRONT_LEFT:
        return Side::left;
    case AV_CHAN_FRONT_RIGHT:
    case AV_CHAN_BACK_RIGHT:
    case AV_CHAN_FRONT_RIGHT_OF_CENTER:
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_TOP_FRONT_RIGHT:
    case AV_CHAN_TOP_BACK_RIGHT:
    case AV_CHAN_STEREO_RIGHT:
    case AV_CHAN_WIDE_RIGHT:
    case AV_CHAN_SURROUND_DIRECT_RIGHT:
    case AV_CHAN_TOP_SIDE_RIGHT:
    case AV_CHAN_BOTTOM_FRONT_RIGHT:
        return Side::right;
    default:
        return Side::centre;
    }
}

// The channels a file's channels are read as, all kept by the stereo and the mono downmix: the
// pairs in the order they are taken, then the centres.
constexpr AVChannel kPairs[][2] = {{AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT},
                                   {AV_CHAN_SIDE_LEFT, AV_CHAN_SIDE_RIGHT},
                                   {AV_CHAN_BACK_LEFT, AV_CHAN_BACK_RIGHT},
                                   {AV_CHAN_FRONT_LEFT_OF_CENTER, AV_CHAN_FRONT_RIGHT_OF_CENTER}};
constexpr AVChannel kCentres[] = {AV_CHAN_FRONT_CENTER, AV_CHAN_BACK_CENTER};

// One of the channels read as, and whether a file's channel feeds it yet.
struct Slot
{
    AVChannel channel;
    Side side;
    bool taken = false;
};

// makeConverter; where `feeds` is not null, with the frame's channel that feeds each channel of
// `inLayout` (the converter reads it for as long as it lives).
int configure(SwrContext** converter, const AVChannelLayout& outLayout, int outRate,
              const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate, const int* feeds)
{
    // FFmpeg 5 takes the layouts without const; it only reads them.
    int status =
        swr_alloc_set_opts2(converter, const_cast<AVChannelLayout*>(&outLayout), AV_SAMPLE_FMT_FLTP, outRate,
                            const_cast<AVChannelLayout*>(&inLayout), inFormat, inRate, 0, nullptr);
    if (status >= 0 && feeds)
        status = swr_set_channel_mapping(*converter, feeds);
    if (status < 0)
        return status;
    if (inRate == outRate)
        return swr_init(*converter);
    av_opt_set(*converter, "resampler", "soxr", 0);
    av_opt_set_double(*converter, "precision", 28.0, 0);
    if (swr_init(*converter) >= 0)
        return 0;
    av_opt_set(*converter, "resampler", "swr", 0);
    av_opt_set_int(*converter, "filter_size", 128, 0);
    av_opt_set_int(*converter, "phase_shift", 12, 0);
    av_opt_set_double(*converter, "cutoff", 0.97, 0);
    av_opt_set_int(*converter, "linear_interp", 1, 0);
    return swr_init(*converter);
}

// The layout frames of `inLayout` (2 to kMostMixedChannels channels) are read as where
// libswresample mixes from no layout of theirs, by the rule in the header: `layout` gets it,
// `feeds` the frame's channel for each of its channels. FFmpeg's error number on failure.
int readAsLayout(const AVChannelLayout& inLayout, AVChannelLayout& layout, ChannelFeeds& feeds)
{
    const int count = inLayout.nb_channels;
    if (count < 2 || count > kMostMixedChannels)
        return AVERROR(EINVAL);
    AVChannelLayout byDefault{};
    av_channel_layout_default(&byDefault, count);
    const AVChannelLayout& named = inLayout.order == AV_CHANNEL_ORDER_UNSPEC ? byDefault : inLayout;
    std::array<Side, kMostMixedChannels> sides{};
    int lefts = 0, rights = 0;
    for (int i = 0; i < count; ++i)
    {
        sides[i] = sideOf(av_channel_layout_channel_from_index(&named, static_cast<unsigned>(i)));
        lefts += sides[i] == Side::left;
        rights += sides[i] == Side::right;
    }
    const int pairs = std::clamp(std::max({lefts, rights, 1}), (count - 1) / 2, count / 2);
    std::array<Slot, kMostMixedChannels> slots{};
    uint64_t mask = 0;
    int slotCount = 0;
    const auto add = [&](AVChannel channel, Side side)
    {
        slots[slotCount++] = {channel, side};
        mask |= uint64_t{1} << channel;
    };
    for (int p = 0; p < pairs; ++p)
    {
        add(kPairs[p][0], Side::left);
        add(kPairs[p][1], Side::right);
    }
    for (int c = 0; c < count - 2 * pairs; ++c)
        add(kCentres[c], Side::centre);
    const int status = av_channel_layout_from_mask(&layout, mask);
    if (status < 0)
        return status;
    const auto take = [&](auto fits)
    {
        for (int s = 0; s < slotCount; ++s)
            if (!slots[s].taken && fits(slots[s].side))
            {
                slots[s].taken = true;
                return av_channel_layout_index_from_channel(&layout, slots[s].channel);
            }
        return -1;
    };
    for (int i = 0; i < count; ++i)
    {
        int at = take([&](Side side) { return side == sides[i]; });
        if (at < 0)
            at = take([](Side side) { return side == Side::centre; });
        if (at < 0)
            at = take([](Side) { return true; });
        feeds[at] = i;
    }
    return 0;
}

} // namespace

int makeConverter(SwrContext** converter, const AVChannelLayout& outLayout, int outRate,
                  const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate)
{
    return configure(converter, outLayout, outRate, inLayout, inFormat, inRate, nullptr);
}

int makeMixingConverter(SwrContext** converter, ChannelFeeds& feeds, const AVChannelLayout& outLayout,
                        int outRate, const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate)
{
    if (inLayout.nb_channels == 1)
    {
        const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        return configure(converter, outLayout, outRate, mono, inFormat, inRate, nullptr);
    }
    if (inLayout.order != AV_CHANNEL_ORDER_UNSPEC)
    {
        const int status = mixesFrom(inLayout, inFormat, inRate, outLayout);
        if (status == 0)
            return configure(converter, outLayout, outRate, inLayout, inFormat, inRate, nullptr);
        if (status == AVERROR(ENOMEM))
            return status;
    }
    AVChannelLayout readAs{};
    int status = readAsLayout(inLayout, readAs, feeds);
    if (status >= 0)
        status = configure(converter, outLayout, outRate, readAs, inFormat, inRate, feeds.data());
    av_channel_layout_uninit(&readAs);
    return status;
}

int64_t convertedLoopLength(int64_t frames, int fromRate, int toRate)
{
    return std::max<int64_t>(av_rescale_rnd(frames, toRate, fromRate, AV_ROUND_NEAR_INF), 1);
}

LoopRateConverter::LoopRateConverter(int channels, int fromRate, int toRate)
    : channels_(channels), from_(fromRate), to_(toRate),
      reach_(kSeamFrames * fromRate / std::min(fromRate, toRate) + 1),
      step_(fromRate / std::gcd(fromRate, toRate)), leadIn_(ceilDivide(reach_, step_) * step_),
      redoStart_(ceilDivide(reach_ * toRate, fromRate) + 1)
{
    // The start's stretch reads on past the frames it redoes by the reach; the end's reads the
    // loop's start up to the reach past its last frame.
    const int64_t afterStart = ceilDivide(redoStart_ * from_, to_) + reach_ + 1;
    const int64_t afterEnd = reach_ + ceilDivide(from_, to_) + 2;
    // The end's stretch starts a reach and a step before the frames it redoes, which start a reach
    // before the loop's end.
    tailKept_ = std::max(leadIn_, 2 * reach_ + step_ + 2 * ceilDivide(from_, to_) + 2);
    headKept_ = std::max(afterStart, afterEnd) + tailKept_;
}

LoopRateConverter::~LoopRateConverter()
{
    swr_free(&stream_);
}

int64_t LoopRateConverter::convertedLength(int64_t frames) const
{
    return convertedLoopLength(frames, from_, to_);
}

bool LoopRateConverter::start(AudioFileError& error)
{
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels_);
    const int status = makeConverter(&stream_, layout, to_, layout, AV_SAMPLE_FMT_FLTP, from_);
    if (status < 0)
        return fail(error, status);
    head_.resize(static_cast<std::size_t>(channels_));
    tail_.assign(static_cast<std::size_t>(channels_),
                 std::vector<float>(static_cast<std::size_t>(tailKept_)));
    converted_.resize(static_cast<std::size_t>(channels_));
    return true;
}

void LoopRateConverter::reserve(int64_t loopFrames)
{
    for (auto& channel : converted_)
        channel.reserve(static_cast<std::size_t>(convertedLength(loopFrames) + kChunkFrames));
}

// Converts `frames` frames (none: the converter's flush) and appends them to `into`.
bool LoopRateConverter::convert(SwrContext* converter, const float* const* planes, int64_t frames,
                                Channels& into, AudioFileError& error)
{
    const int capacity = swr_get_out_samples(converter, static_cast<int>(frames));
    if (capacity < 0)
        return fail(error, capacity);
    float* out[2] = {};
    for (std::size_t c = 0; c < into.size(); ++c)
    {
        into[c].resize(into[c].size() + static_cast<std::size_t>(capacity));
        out[c] = into[c].data() + into[c].size() - capacity;
    }
    const int converted =
        swr_convert(converter, reinterpret_cast<uint8_t**>(out), capacity,
                    const_cast<const uint8_t**>(reinterpret_cast<const uint8_t* const*>(planes)),
                    static_cast<int>(frames));
    if (converted < 0)
        return fail(error, converted);
    for (auto& channel : into)
        channel.resize(channel.size() - static_cast<std::size_t>(capacity - converted));
    return true;
}

bool LoopRateConverter::add(const float* const* planes, int64_t frames, AudioFileError& error)
{
    const auto kept = std::clamp<int64_t>(headKept_ - frames_, 0, frames);
    for (int64_t c = 0; c < channels_; ++c)
    {
        head_[c].insert(head_[c].end(), planes[c], planes[c] + kept);
        for (int64_t i = std::max<int64_t>(0, frames - tailKept_); i < frames; ++i)
            tail_[c][static_cast<std::size_t>((frames_ + i) % tailKept_)] = planes[c][i];
    }
    frames_ += frames;
    return convert(stream_, planes, frames, converted_, error);
}

float LoopRateConverter::frameAt(std::size_t channel, int64_t frame) const
{
    const int64_t at = (frame % frames_ + frames_) % frames_;
    return at < static_cast<int64_t>(head_[channel].size())
               ? head_[channel][static_cast<std::size_t>(at)]
               : tail_[channel][static_cast<std::size_t>(at % tailKept_)];
}

// Converts `count` frames of the loop from `start` on, taken round its seam, with a converter of
// its own, and writes its output frames `skip` to `skip + wanted` into `into` from `at` on.
bool LoopRateConverter::convertRound(int64_t start, int64_t count, int64_t skip, int64_t wanted,
                                     Channels& into, int64_t at, AudioFileError& error)
{
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels_);
    SwrContext* converter = nullptr;
    const Owned owner(&converter, swr_free);
    const int status = makeConverter(&converter, layout, to_, layout, AV_SAMPLE_FMT_FLTP, from_);
    if (status < 0)
        return fail(error, status);
    Channels in(into.size(), std::vector<float>(static_cast<std::size_t>(kChunkFrames)));
    Channels out(into.size());
    int64_t produced = 0;
    for (int64_t fed = 0; produced < skip + wanted;)
    {
        const int64_t frames = std::min(kChunkFrames, count - fed);
        const float* planes[2] = {};
        for (std::size_t c = 0; c < in.size(); ++c)
        {
            for (int64_t i = 0; i < frames; ++i)
                in[c][static_cast<std::size_t>(i)] = frameAt(c, start + fed + i);
            planes[c] = in[c].data();
            out[c].clear();
        }
        if (!convert(converter, frames > 0 ? planes : nullptr, frames, out, error))
            return false;
        const auto converted = static_cast<int64_t>(out.front().size());
        if (frames == 0 && converted == 0)
            return fail(error, AVERROR_INVALIDDATA);
        const int64_t from = std::max(produced, skip), to = std::min(produced + converted, skip + wanted);
        for (std::size_t c = 0; c < out.size() && from < to; ++c)
            std::copy(out[c].begin() + (from - produced), out[c].begin() + (to - produced),
                      into[c].begin() + (at + from - skip));
        produced += converted;
        fed += frames;
    }
    return true;
}

bool LoopRateConverter::finish(Channels& loop, AudioFileError& error)
{
    for (std::size_t flushed = 1; flushed > 0;)
    {
        const std::size_t before = converted_.front().size();
        if (!convert(stream_, nullptr, 0, converted_, error))
            return false;
        flushed = converted_.front().size() - before;
    }
    if (frames_ == 0)
        return fail(error, AVERROR_INVALIDDATA);
    const int64_t target = convertedLength(frames_);
    const int64_t leadInConverted = leadIn_ / step_ * (to_ / std::gcd(from_, to_));
    if (frames_ <= headKept_)
    {
        // Kept whole: converted round its seam at once.
        converted_ = Channels(converted_.size(), std::vector<float>(static_cast<std::size_t>(target)));
        if (!convertRound(-leadIn_, leadIn_ + frames_ + leadIn_, leadInConverted, target, converted_, 0,
                          error))
            return false;
    }
    else
    {
        for (auto& channel : converted_)
            channel.resize(static_cast<std::size_t>(target));
        // The start: from the lead-in on, past the frames redone by the reach.
        const int64_t startCount = leadIn_ + ceilDivide(redoStart_ * from_, to_) + reach_ + 1;
        // The end: from whole steps before the first frame that read past the loop's end.
        const int64_t endFrom = (frames_ - reach_) * to_ / from_ - 1;
        const int64_t endStart = (endFrom * from_ / to_ - reach_) / step_ * step_;
        const int64_t endCount = frames_ - endStart + reach_ + ceilDivide(from_, to_) + 2;
        const int64_t endStartConverted = endStart / step_ * (to_ / std::gcd(from_, to_));
        if (!convertRound(-leadIn_, startCount, leadInConverted, redoStart_, converted_, 0, error) ||
            !convertRound(endStart, endCount, endFrom - endStartConverted, target - endFrom, converted_,
                          endFrom, error))
            return false;
    }
    loop = std::move(converted_);
    return true;
}

} // namespace platform
