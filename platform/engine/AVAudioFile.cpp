#include "platform/engine/AVAudioFile.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform
{
namespace
{

std::string ffmpegText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool fail(AudioFileError* error, int code, std::string description)
{
    if (error)
        *error = AudioFileError{code, std::move(description)};
    return false;
}

// The FFmpeg objects of one decode, freed whatever way the decode ends.
struct DecodeSession
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int64_t inputLimit = -1; // the stored length at the file's rate, -1 when none is stored
    int64_t inputFrames = 0; // decoded frames handed to the resampler

    ~DecodeSession()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

// Converts `count` input frames (none: the resampler's flush) to planar float at the output rate
// and appends them to the channels.
bool appendConverted(DecodeSession& session, const uint8_t** input, int count,
                     std::vector<std::vector<float>>& channels, AudioFileError* error)
{
    const int capacity = swr_get_out_samples(session.resampler, count);
    if (capacity < 0)
        return fail(error, capacity, ffmpegText(capacity));
    if (capacity == 0)
        return true;
    std::vector<uint8_t*> planes(channels.size());
    for (std::size_t c = 0; c < channels.size(); ++c)
    {
        channels[c].resize(channels[c].size() + static_cast<std::size_t>(capacity));
        planes[c] = reinterpret_cast<uint8_t*>(channels[c].data() + channels[c].size() - capacity);
    }
    const int converted = swr_convert(session.resampler, planes.data(), capacity, input, count);
    if (converted < 0)
        return fail(error, converted, ffmpegText(converted));
    for (auto& channel : channels)
        channel.resize(channel.size() - static_cast<std::size_t>(capacity - converted));
    return true;
}

// Converts one decoded frame, up to the stored length (the encoder's padding never enters the
// resampler, so it cannot ring into the last frames), and appends it to the channels.
bool appendFrame(DecodeSession& session, std::vector<std::vector<float>>& channels, AudioFileError* error)
{
    int64_t count = session.frame->nb_samples;
    if (session.inputLimit >= 0)
        count = std::min(count, session.inputLimit - session.inputFrames);
    if (count <= 0)
        return true;
    session.inputFrames += count;
    return appendConverted(session, const_cast<const uint8_t**>(session.frame->extended_data),
                           static_cast<int>(count), channels, error);
}

// Sends one packet (null: flush) and appends every frame it yields.
bool decodePacket(DecodeSession& session, const AVPacket* packet, std::vector<std::vector<float>>& channels,
                  AudioFileError* error)
{
    int status = avcodec_send_packet(session.codec, packet);
    if (status < 0 && status != AVERROR_EOF)
        return fail(error, status, ffmpegText(status));
    for (;;)
    {
        status = avcodec_receive_frame(session.codec, session.frame);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return true;
        if (status < 0)
            return fail(error, status, ffmpegText(status));
        const bool appended = appendFrame(session, channels, error);
        av_frame_unref(session.frame);
        if (!appended)
            return false;
    }
}

// The highest rate a file is converted to.
constexpr double kHighestRate = 768000.0;

// Planar float at the output rate from the decoder's format. A rate change uses the soxr engine at
// very high precision where libswresample has it, else libswresample's own filter made long, with
// its cutoff near Nyquist. Both start aligned: the first output frame is the file's first frame.
int setUpResampler(DecodeSession& session, int channelCount, int inputRate, int outputRate)
{
    AVChannelLayout planarLayout;
    av_channel_layout_default(&planarLayout, channelCount);
    int status =
        swr_alloc_set_opts2(&session.resampler, &planarLayout, AV_SAMPLE_FMT_FLTP, outputRate,
                            &session.codec->ch_layout, session.codec->sample_fmt, inputRate, 0, nullptr);
    av_channel_layout_uninit(&planarLayout);
    if (status < 0)
        return status;
    if (inputRate == outputRate)
        return swr_init(session.resampler);
    av_opt_set(session.resampler, "resampler", "soxr", 0);
    av_opt_set_double(session.resampler, "precision", 28.0, 0);
    if (swr_init(session.resampler) >= 0)
        return 0;
    av_opt_set(session.resampler, "resampler", "swr", 0);
    av_opt_set_int(session.resampler, "filter_size", 128, 0);
    av_opt_set_int(session.resampler, "phase_shift", 12, 0);
    av_opt_set_double(session.resampler, "cutoff", 0.97, 0);
    av_opt_set_int(session.resampler, "linear_interp", 1, 0);
    return swr_init(session.resampler);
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
    if (!url.isFileURL())
    {
        fail(error, -1, "not a file URL");
        return nullptr;
    }
    DecodeSession session;
    int status = avformat_open_input(&session.format, url.path().c_str(), nullptr, nullptr);
    if (status < 0)
    {
        fail(error, status, ffmpegText(status));
        return nullptr;
    }
    status = avformat_find_stream_info(session.format, nullptr);
    if (status < 0)
    {
        fail(error, status, ffmpegText(status));
        return nullptr;
    }
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(session.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder)
    {
        fail(error, index < 0 ? index : -1,
             index < 0 ? ffmpegText(index) : "no decoder for the audio stream");
        return nullptr;
    }
    const AVStream* stream = session.format->streams[index];
    session.codec = avcodec_alloc_context3(decoder);
    if (!session.codec || avcodec_parameters_to_context(session.codec, stream->codecpar) < 0 ||
        (status = avcodec_open2(session.codec, decoder, nullptr)) < 0)
    {
        fail(error, status, status < 0 ? ffmpegText(status) : "the decoder could not be set up");
        return nullptr;
    }
    const int channelCount = session.codec->ch_layout.nb_channels;
    const int rate = session.codec->sample_rate;
    const AVAudioFormat fileFormat(rate, static_cast<AVAudioChannelCount>(std::max(channelCount, 0)));
    if (channelCount <= 0 || rate <= 0 || !fileFormat.isValid())
    {
        fail(error, -1, "unsupported channel count or sample rate");
        return nullptr;
    }
    if (!(std::isfinite(sampleRate) && sampleRate >= 0.0 && sampleRate <= kHighestRate))
    {
        fail(error, -1, "unsupported sample rate to convert to: " + std::to_string(sampleRate));
        return nullptr;
    }
    const int outputRate = sampleRate == 0.0 ? rate : static_cast<int>(std::lround(sampleRate));
    if (outputRate <= 0)
    {
        fail(error, -1, "unsupported sample rate to convert to: " + std::to_string(sampleRate));
        return nullptr;
    }
    status = setUpResampler(session, channelCount, rate, outputRate);
    if (status < 0)
    {
        fail(error, status, ffmpegText(status));
        return nullptr;
    }
    // The container's length of the stream, in samples, is the true length: AAC encoders pad the
    // last frame.
    int64_t stored = stream->duration;
    if (stored != AV_NOPTS_VALUE && stored > 0)
        session.inputLimit = av_rescale_q(stored, stream->time_base, AVRational{1, rate});
    session.packet = av_packet_alloc();
    session.frame = av_frame_alloc();
    if (!session.packet || !session.frame)
    {
        fail(error, AVERROR(ENOMEM), ffmpegText(AVERROR(ENOMEM)));
        return nullptr;
    }

    std::vector<std::vector<float>> channels(static_cast<std::size_t>(channelCount));
    for (;;)
    {
        status = av_read_frame(session.format, session.packet);
        if (status == AVERROR_EOF)
            break;
        if (status < 0)
        {
            fail(error, status, ffmpegText(status));
            return nullptr;
        }
        const bool ours = session.packet->stream_index == index;
        const bool decoded = !ours || decodePacket(session, session.packet, channels, error);
        av_packet_unref(session.packet);
        if (!decoded)
            return nullptr;
    }
    if (!decodePacket(session, nullptr, channels, error) ||
        !appendConverted(session, nullptr, 0, channels, error))
        return nullptr;

    // A file that decodes to less than its stored length was cut short. Otherwise the converted
    // length is the stored length rescaled to the output rate: the flushed resampler ends within a
    // frame or two of it.
    if (session.inputLimit >= 0)
    {
        if (session.inputFrames < session.inputLimit)
        {
            fail(error, AVERROR_INVALIDDATA,
                 "the file is truncated: " + std::to_string(session.inputFrames) + " of " +
                     std::to_string(session.inputLimit) + " frames could be decoded");
            return nullptr;
        }
        const int64_t length = av_rescale_rnd(session.inputLimit, outputRate, rate, AV_ROUND_NEAR_INF);
        for (auto& channel : channels)
            channel.resize(static_cast<std::size_t>(length));
    }
    if (channels.front().empty())
    {
        fail(error, AVERROR_INVALIDDATA, ffmpegText(AVERROR_INVALIDDATA));
        return nullptr;
    }
    const AVAudioFormat format(outputRate, fileFormat.channelCount());
    return std::shared_ptr<const AVAudioFile>(new AVAudioFile(url, format, std::move(channels)));
}

} // namespace platform
