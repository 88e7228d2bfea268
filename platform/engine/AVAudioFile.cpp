#include "platform/engine/AVAudioFile.h"

#include "platform/engine/FfmpegInput.h"
#include "platform/engine/LoopRateConverter.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

namespace platform
{
namespace
{

using Channels = std::vector<std::vector<float>>;

// Fills in the error; false, for the steps' answers.
bool fail(AudioFileError& error, int code, std::string description)
{
    error = {code, std::move(description)};
    return false;
}

// The same where memory may have run out: a description that cannot be made is left empty.
void failWithoutMemory(AudioFileError& error, int code, const char* description) noexcept
{
    try
    {
        fail(error, code, description);
    }
    catch (...)
    {
        error.code = code;
        error.description.clear();
    }
}

// ---- The bounds' lines ----

std::string hoursMinutesSeconds(long double seconds)
{
    const long double whole = std::floor(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%.0Lf:%02d:%02d", std::floor(whole / 3600),
                  static_cast<int>(std::fmod(std::floor(whole / 60), 60.0L)),
                  static_cast<int>(std::fmod(whole, 60.0L)));
    return text;
}

std::string count(long double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.0Lf", value);
    return text;
}

std::string samplesBound()
{
    return std::to_string(AVAudioFile::kMostDecodedSamples) +
           " samples (frames times channels) a loop may hold";
}

std::string framesBound()
{
    return std::to_string(AVAudioFile::kMostFrames) + " frames a loop may last";
}

std::string channelsText(int channels)
{
    return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

// Every frame of a playable shape can be mixed into the loop's channels.
static_assert(AVAudioFile::kMostFileChannels <= kMostMixedChannels);

bool playableShape(int channels, int rate)
{
    return channels >= 1 && channels <= static_cast<int>(AVAudioFile::kMostFileChannels) &&
           rate >= AVAudioFile::kLowestRate && rate <= AVAudioFile::kHighestRate;
}

std::string shapeText(int channels, int rate)
{
    return "unsupported channel count or sample rate: " + channelsText(channels) + " at " +
           std::to_string(rate) + " Hz (a loop has 1 to " + std::to_string(AVAudioFile::kMostFileChannels) +
           " channels at " + std::to_string(AVAudioFile::kLowestRate) + " to " +
           std::to_string(AVAudioFile::kHighestRate) + " Hz)";
}

// ---- The frames' converter ----

// "the channel layout '<FFmpeg's description>'", for the line of a refusal.
std::string layoutText(const AVChannelLayout& layout)
{
    char text[128] = {};
    if (av_channel_layout_describe(&layout, text, sizeof text) < 0)
        return "an undescribed channel layout of " + channelsText(layout.nb_channels);
    return "the channel layout '" + std::string(text) + "'";
}

// ---- One read ----

// The FFmpeg objects of one read and what is decoded so far, freed whatever way the read ends.
struct LoopRead
{
    explicit LoopRead(AudioFileError& error) : error(error) {}
    LoopRead(const LoopRead&) = delete;
    LoopRead& operator=(const LoopRead&) = delete;
    ~LoopRead()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&converter);
        av_channel_layout_uninit(&converterLayout);
        avcodec_free_context(&codec);
    }

    AudioFileError& error;
    std::unique_ptr<FfmpegInput> input;
    const AVStream* stream = nullptr;
    const AVCodec* decoder = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    // The frames' converter, what it reads the frame's channels through, and the shape of frame it
    // was set up for.
    SwrContext* converter = nullptr;
    ChannelFeeds converterFeeds{};
    AVChannelLayout converterLayout{};
    int converterFormat = AV_SAMPLE_FMT_NONE;
    int converterRate = 0;

    int channelCount = 0;       // played: 1 for a mono file, else 2
    int fileRate = 0;           // the rate the loop is decoded at: the stream's own
    int outputRate = 0;         // the rate asked for
    int64_t storedFrames = -1;  // the stored length at the file's rate, -1 when none is stored
    int64_t framesCap = 0;      // the most frames at the file's rate that stay within kMostFrames
    int64_t decodedSamples = 0; // frames times channels handed to the converter
    int64_t droppedFrames = 0;  // what the container has the decoder skip or discard itself
    bool cutShort = false;      // a packet was cut by the end of the file

    int64_t frames = 0;                            // the loop's frames kept so far, at the file's rate
    Channels converted;                            // one frame's, from the frames' converter
    Channels loop;                                 // the loop, when it is read at the file's rate
    std::unique_ptr<LoopRateConverter> conversion; // else what takes it to the asked rate
    bool fail(int code, std::string description)
    {
        return platform::fail(error, code, std::move(description));
    }
};

bool findAudioStream(LoopRead& read)
{
    const int index = av_find_best_stream(read.input->format(), AVMEDIA_TYPE_AUDIO, -1, -1, &read.decoder, 0);
    if (index < 0)
        return read.fail(index, ffmpegErrorText(index));
    if (!read.decoder)
        return read.fail(-1, "no decoder for the audio stream");
    read.stream = read.input->format()->streams[index];
    return true;
}

bool setUpDecoder(LoopRead& read)
{
    read.codec = avcodec_alloc_context3(read.decoder);
    if (!read.codec)
        return read.fail(AVERROR(ENOMEM), ffmpegErrorText(AVERROR(ENOMEM)));
    int status = avcodec_parameters_to_context(read.codec, read.stream->codecpar);
    if (status >= 0)
        status = avcodec_open2(read.codec, read.decoder, nullptr);
    if (status < 0)
        return read.fail(status, ffmpegErrorText(status));
    const int channels = read.codec->ch_layout.nb_channels;
    read.fileRate = read.codec->sample_rate;
    if (!playableShape(channels, read.fileRate))
        return read.fail(-1, shapeText(channels, read.fileRate));
    read.channelCount = channels == 1 ? 1 : 2;
    read.loop.resize(static_cast<std::size_t>(read.channelCount));
    read.converted.resize(static_cast<std::size_t>(read.channelCount));
    read.packet = av_packet_alloc();
    read.frame = av_frame_alloc();
    if (!read.packet || !read.frame)
        return read.fail(AVERROR(ENOMEM), ffmpegErrorText(AVERROR(ENOMEM)));
    return true;
}

bool checkAskedRate(LoopRead& read, double sampleRate)
{
    const bool usable =
        std::isfinite(sampleRate) && sampleRate >= 0.0 && sampleRate <= AVAudioFile::kHighestRate;
    read.outputRate = !usable             ? 0
                      : sampleRate == 0.0 ? read.fileRate
                                          : static_cast<int>(std::lround(sampleRate));
    if (read.outputRate <= 0)
        return read.fail(-1, "unsupported sample rate to convert to: " + std::to_string(sampleRate));
    return true;
}

// ---- The bounds ----

int64_t convertedLength(const LoopRead& read, int64_t frames)
{
    return convertedLoopLength(frames, read.fileRate, read.outputRate);
}

// The container's length of the stream, in frames at the file's rate, is the true length (AAC
// encoders pad the last frame); a length FFmpeg only estimated from the bit rate is none. A stored
// length past a bound refuses the file before anything is decoded (worked out in long double, so
// that one past what 64 bits hold is refused as long too); otherwise the loop is made as long as
// the stored length at once.
bool checkStoredLength(LoopRead& read)
{
    read.framesCap = av_rescale_rnd(AVAudioFile::kMostFrames, read.fileRate, read.outputRate, AV_ROUND_DOWN);
    while (convertedLength(read, read.framesCap + 1) <= AVAudioFile::kMostFrames)
        ++read.framesCap;
    const int64_t stored = read.stream->duration;
    if (stored == AV_NOPTS_VALUE || stored <= 0 ||
        read.input->format()->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return true;
    const AVRational base = read.stream->time_base;
    const long double seconds = static_cast<long double>(stored) * base.num / base.den;
    const long double estimate = seconds * read.fileRate;
    read.storedFrames = estimate < 0x1p62L ? av_rescale_q(stored, base, AVRational{1, read.fileRate}) : -1;
    const long double frames =
        read.storedFrames >= 0 ? static_cast<long double>(read.storedFrames) : estimate;
    const int fileChannels = read.codec->ch_layout.nb_channels;
    const std::string lasts = "the file lasts " + hoursMinutesSeconds(seconds) + ", ";
    if (frames * fileChannels > AVAudioFile::kMostDecodedSamples)
        return read.fail(AVERROR(EFBIG), lasts + count(frames) + " frames of " + channelsText(fileChannels) +
                                             " at " + std::to_string(read.fileRate) + " Hz: more than the " +
                                             samplesBound());
    if (read.storedFrames > read.framesCap)
        return read.fail(AVERROR(EFBIG), lasts + std::to_string(convertedLength(read, read.storedFrames)) +
                                             " frames at " + std::to_string(read.outputRate) +
                                             " Hz: more than the " + framesBound());
    return true;
}

// Read at the file's rate, the loop is kept as decoded, made as long as its stored length at once;
// read at another rate, it goes through the rate conversion as it is decoded.
bool prepareLoop(LoopRead& read)
{
    if (read.outputRate == read.fileRate)
    {
        for (auto& channel : read.loop)
            channel.reserve(static_cast<std::size_t>(std::max<int64_t>(read.storedFrames, 0)));
        return true;
    }
    read.conversion = std::make_unique<LoopRateConverter>(read.channelCount, read.fileRate, read.outputRate);
    if (!read.conversion->start(read.error))
        return false;
    if (read.storedFrames > 0)
        read.conversion->reserve(read.storedFrames);
    return true;
}

// Keeps the converted frame's first `frames` frames: up to the stored length, within the bound on
// frames at the asked rate. Kept at the file's rate, the loop grows by doubling, never past the
// bound.
bool keep(LoopRead& read, int64_t frames)
{
    if (read.storedFrames >= 0)
        frames = std::min(frames, read.storedFrames - read.frames);
    if (frames <= 0)
        return true;
    if (read.frames + frames > read.framesCap)
        return read.fail(AVERROR(EFBIG), "the audio runs past the " + framesBound() + " at " +
                                             std::to_string(read.outputRate) + " Hz");
    const float* planes[2] = {};
    for (std::size_t c = 0; c < read.converted.size(); ++c)
        planes[c] = read.converted[c].data();
    read.frames += frames;
    if (read.conversion)
        return read.conversion->add(planes, frames, read.error);
    for (std::size_t c = 0; c < read.loop.size(); ++c)
    {
        auto& channel = read.loop[c];
        if (channel.size() + static_cast<std::size_t>(frames) > channel.capacity())
            channel.reserve(
                std::min(std::max(channel.size() + static_cast<std::size_t>(frames), 2 * channel.capacity()),
                         static_cast<std::size_t>(read.framesCap)));
        channel.insert(channel.end(), planes[c], planes[c] + frames);
    }
    return true;
}

// ---- Decoding ----

// Converts `frames` frames of a decoded frame (none: the converter's flush) and keeps them.
bool convertFrames(LoopRead& read, const uint8_t* const* input, int frames)
{
    const int capacity = swr_get_out_samples(read.converter, frames);
    if (capacity < 0)
        return read.fail(capacity, ffmpegErrorText(capacity));
    float* planes[2] = {};
    for (std::size_t c = 0; c < read.converted.size(); ++c)
    {
        auto& channel = read.converted[c];
        channel.resize(std::max(channel.size(), static_cast<std::size_t>(capacity)));
        planes[c] = channel.data();
    }
    const int converted = swr_convert(read.converter, reinterpret_cast<uint8_t**>(planes), capacity,
                                      const_cast<const uint8_t**>(input), frames);
    if (converted < 0)
        return read.fail(converted, ffmpegErrorText(converted));
    return keep(read, converted);
}

bool convertsLikeTheConverter(const LoopRead& read, const AVFrame& frame)
{
    return read.converter && frame.format == read.converterFormat &&
           frame.sample_rate == read.converterRate &&
           av_channel_layout_compare(&frame.ch_layout, &read.converterLayout) == 0;
}

// A stream may change its channels, rate or sample format part-way (concatenated MP3 or ADTS
// files): the converter is set up for each shape of frame it meets, after what the last one held
// back is flushed into the loop. Every shape goes to the loop's channels at the file's rate, mixed
// by makeMixingConverter's layout rule.
bool setUpConverterFor(LoopRead& read, const AVFrame& frame)
{
    if (!playableShape(frame.ch_layout.nb_channels, frame.sample_rate))
        return read.fail(-1, shapeText(frame.ch_layout.nb_channels, frame.sample_rate));
    if (read.converter && !convertFrames(read, nullptr, 0))
        return false;
    swr_free(&read.converter);
    av_channel_layout_uninit(&read.converterLayout);
    AVChannelLayout loopLayout{};
    av_channel_layout_default(&loopLayout, read.channelCount);
    int status =
        makeMixingConverter(&read.converter, read.converterFeeds, loopLayout, read.fileRate, frame.ch_layout,
                            static_cast<AVSampleFormat>(frame.format), frame.sample_rate);
    if (status >= 0)
        status = av_channel_layout_copy(&read.converterLayout, &frame.ch_layout);
    if (status < 0)
        return read.fail(status, "cannot convert " + layoutText(frame.ch_layout) + " at " +
                                     std::to_string(frame.sample_rate) + " Hz to the loop's " +
                                     channelsText(read.channelCount) + ": " + ffmpegErrorText(status));
    read.converterFormat = frame.format;
    read.converterRate = frame.sample_rate;
    return true;
}

bool reachedStoredLength(const LoopRead& read)
{
    return read.storedFrames >= 0 && read.frames >= read.storedFrames;
}

// Converts one decoded frame, up to the stored length (the encoder's padding never enters the
// converter, so it cannot ring into the last frames), and appends it to the loop. Decoding stops
// once the audio runs past a bound.
bool appendFrame(LoopRead& read)
{
    const AVFrame& frame = *read.frame;
    int64_t frames = frame.nb_samples;
    if (read.storedFrames >= 0 && frame.sample_rate == read.fileRate)
        frames = std::min(frames, read.storedFrames - read.frames);
    if (frames <= 0)
        return true;
    if (!convertsLikeTheConverter(read, frame) && !setUpConverterFor(read, frame))
        return false;
    read.decodedSamples += frames * std::max(frame.ch_layout.nb_channels, read.channelCount);
    if (read.decodedSamples > AVAudioFile::kMostDecodedSamples)
        return read.fail(AVERROR(EFBIG), "the audio runs past the " + samplesBound());
    return convertFrames(read, frame.extended_data, static_cast<int>(frames));
}

// Sends one packet (null: flush) and appends every frame it yields.
bool decodePacket(LoopRead& read, const AVPacket* packet)
{
    int status = avcodec_send_packet(read.codec, packet);
    if (status < 0 && status != AVERROR_EOF)
        return read.fail(status, ffmpegErrorText(status));
    for (;;)
    {
        status = avcodec_receive_frame(read.codec, read.frame);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return true;
        if (status < 0)
            return read.fail(status, ffmpegErrorText(status));
        const bool appended = appendFrame(read);
        av_frame_unref(read.frame);
        if (!appended)
            return false;
    }
}

// The frames the container has the decoder drop itself (an encoder's delay and padding where the
// stored length counts them, as MP3's does).
int64_t droppedFrames(const AVPacket& packet)
{
    std::size_t size = 0;
    const uint8_t* skip = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    return skip && size >= 8 ? int64_t{AV_RL32(skip)} + int64_t{AV_RL32(skip + 4)} : 0;
}

// The stream's packets up to its stored length (or its end), then the decoder's and the
// converter's flush. A packet read short at the end of the file was cut by it: the file ends
// before that packet.
bool decode(LoopRead& read)
{
    while (!reachedStoredLength(read))
    {
        const int status = av_read_frame(read.input->format(), read.packet);
        if (status == AVERROR_EOF)
            break;
        if (status < 0)
            return read.fail(status, ffmpegErrorText(status));
        const bool ours = read.packet->stream_index == read.stream->index;
        read.cutShort = ours && (read.packet->flags & AV_PKT_FLAG_CORRUPT) && read.input->reachedEnd();
        read.droppedFrames += ours ? droppedFrames(*read.packet) : 0;
        const bool decoded = !ours || read.cutShort || decodePacket(read, read.packet);
        av_packet_unref(read.packet);
        if (!decoded)
            return false;
        if (read.cutShort)
            break;
    }
    return decodePacket(read, nullptr) && (!read.converter || convertFrames(read, nullptr, 0));
}

// A file whose last packet was cut by its end, or that decodes to less than its stored length
// with what the decoder dropped itself counted, is truncated; one that decodes to nothing holds no
// audio.
bool checkLength(LoopRead& read)
{
    if (read.storedFrames >= 0 && (read.cutShort || read.frames + read.droppedFrames < read.storedFrames))
        return read.fail(AVERROR_INVALIDDATA, "the file is truncated: " + std::to_string(read.frames) +
                                                  " of " + std::to_string(read.storedFrames) +
                                                  " frames could be decoded");
    if (read.frames == 0)
        return read.fail(AVERROR_INVALIDDATA, ffmpegErrorText(AVERROR_INVALIDDATA));
    return true;
}

} // namespace

AVAudioFile::AVAudioFile(Url url, AVAudioFormat format, std::vector<std::vector<float>> channels)
    : url_(std::move(url)), format_(format), channels_(std::move(channels)),
      length_(channels_.empty() ? 0 : static_cast<int64_t>(channels_.front().size()))
{
}

const float* AVAudioFile::channelData(AVAudioChannelCount channel) const
{
    return channel < channels_.size() ? channels_[channel].data() : nullptr;
}

std::shared_ptr<const AVAudioFile> AVAudioFile::open(const Url& url, AudioFileError* error, double sampleRate)
{
    AudioFileError ignored;
    AudioFileError& failure = error ? *error : ignored;
    try
    {
        LoopRead read(failure);
        read.input = FfmpegInput::open(url, failure);
        if (!read.input || !findAudioStream(read) || !setUpDecoder(read) ||
            !checkAskedRate(read, sampleRate) || !checkStoredLength(read) || !prepareLoop(read) ||
            !decode(read) || !checkLength(read))
            return nullptr;
        Channels loop = std::move(read.loop);
        if (read.conversion && !read.conversion->finish(loop, failure))
            return nullptr;
        const AVAudioFormat format(read.outputRate, static_cast<AVAudioChannelCount>(read.channelCount));
        return std::shared_ptr<const AVAudioFile>(new AVAudioFile(url, format, std::move(loop)));
    }
    catch (const std::bad_alloc&)
    {
        failWithoutMemory(failure, AVERROR(ENOMEM), "not enough memory to read the file");
    }
    catch (const std::exception& exception)
    {
        failWithoutMemory(failure, -1, exception.what());
    }
    return nullptr;
}

} // namespace platform
