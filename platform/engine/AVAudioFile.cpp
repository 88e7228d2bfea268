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

    ~DecodeSession()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

// Converts one decoded frame to planar float and appends it to the channels.
bool appendFrame(DecodeSession& session, std::vector<std::vector<float>>& channels, AudioFileError* error)
{
    const int count = session.frame->nb_samples;
    if (count <= 0)
        return true;
    std::vector<uint8_t*> planes(channels.size());
    for (std::size_t c = 0; c < channels.size(); ++c)
    {
        channels[c].resize(channels[c].size() + static_cast<std::size_t>(count));
        planes[c] = reinterpret_cast<uint8_t*>(channels[c].data() + channels[c].size() - count);
    }
    const int converted = swr_convert(session.resampler, planes.data(), count,
                                      const_cast<const uint8_t**>(session.frame->extended_data), count);
    if (converted < 0)
        return fail(error, converted, ffmpegText(converted));
    for (auto& channel : channels)
        channel.resize(channel.size() - static_cast<std::size_t>(count - converted));
    return true;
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

std::shared_ptr<const AVAudioFile> AVAudioFile::open(const Url& url, AudioFileError* error)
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
    const AVAudioFormat format(rate, static_cast<AVAudioChannelCount>(std::max(channelCount, 0)));
    if (channelCount <= 0 || rate <= 0 || !format.isValid())
    {
        fail(error, -1, "unsupported channel count or sample rate");
        return nullptr;
    }
    AVChannelLayout planarLayout;
    av_channel_layout_default(&planarLayout, channelCount);
    status = swr_alloc_set_opts2(&session.resampler, &planarLayout, AV_SAMPLE_FMT_FLTP, rate,
                                 &session.codec->ch_layout, session.codec->sample_fmt, rate, 0, nullptr);
    av_channel_layout_uninit(&planarLayout);
    if (status < 0 || (status = swr_init(session.resampler)) < 0)
    {
        fail(error, status, ffmpegText(status));
        return nullptr;
    }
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
    if (!decodePacket(session, nullptr, channels, error))
        return nullptr;

    // The container's length of the stream, in samples, is the true length: AAC encoders pad the
    // last frame. A file that decodes to less than that length was cut short.
    int64_t stored = stream->duration;
    if (stored != AV_NOPTS_VALUE && stored > 0)
        stored = av_rescale_q(stored, stream->time_base, AVRational{1, rate});
    const auto decoded = static_cast<int64_t>(channels.front().size());
    if (stored != AV_NOPTS_VALUE && stored > 0)
    {
        if (decoded < stored)
        {
            fail(error, AVERROR_INVALIDDATA,
                 "the file is truncated: " + std::to_string(decoded) + " of " + std::to_string(stored) +
                     " frames could be decoded");
            return nullptr;
        }
        for (auto& channel : channels)
            channel.resize(static_cast<std::size_t>(stored));
    }
    if (channels.front().empty())
    {
        fail(error, AVERROR_INVALIDDATA, ffmpegText(AVERROR_INVALIDDATA));
        return nullptr;
    }
    return std::shared_ptr<const AVAudioFile>(new AVAudioFile(url, format, std::move(channels)));
}

} // namespace platform
