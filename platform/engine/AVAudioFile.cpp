#include "platform/engine/AVAudioFile.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PrintableText.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{

// The highest rate a file may have and be converted to.
constexpr double kHighestRate = 768000.0;
// The longest audio a file may hold, at its own rate: ample for a loop.
constexpr int64_t kLongestSeconds = 10 * 60;
// FFmpeg's reads from the descriptor.
constexpr int kReadBufferBytes = 64 * 1024;
// Room for the frames the resampler holds back until it is flushed.
constexpr int64_t kResamplerSlackFrames = 1 << 16;

std::string ffmpegText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Fills in the error (when asked for one). Never throws: without memory for the description the
// code still arrives.
bool fail(AudioFileError* error, int code, std::string description) noexcept
{
    if (error)
    {
        error->code = code;
        error->description = std::move(description);
    }
    return false;
}

// The same where memory may have run out: a description that cannot be made is left empty.
void failWithoutMemory(AudioFileError* error, int code, const char* description) noexcept
{
    try
    {
        fail(error, code, description);
    }
    catch (...)
    {
        if (error)
        {
            error->code = code;
            error->description.clear();
        }
    }
}

std::string hoursMinutesSeconds(int64_t seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string longestText()
{
    return std::to_string(kLongestSeconds / 60) + " minutes a loop may last";
}

// ---- FFmpeg's log ----

// FFmpeg's log callback (any thread): an error becomes one line of ours, naming the part of FFmpeg
// that reports it; warnings, information and debugging lines are dropped.
void logFfmpegLine(void* context, int level, const char* format, va_list arguments)
{
    if (level > AV_LOG_ERROR)
        return;
    try
    {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, arguments);
        std::string_view message(text);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.remove_suffix(1);
        if (message.empty())
            return;
        const AVClass* kind = context ? *static_cast<AVClass* const*>(context) : nullptr;
        const std::string source = kind && kind->item_name ? kind->item_name(context) : "";
        printLine("AVAudioFile: FFmpeg" + (source.empty() ? "" : " (" + printableText(source) + ")") + ": " +
                  printableText(message));
    }
    catch (...)
    {
        // Called from C: nothing may leave. A line that cannot be made is dropped.
    }
}

void routeFfmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logFfmpegLine); });
}

// ---- Reading through the opened descriptor ----

int readFromDescriptor(void* opaque, uint8_t* buffer, int size)
{
    const int fd = *static_cast<const int*>(opaque);
    for (;;)
    {
        const ssize_t count = ::read(fd, buffer, static_cast<std::size_t>(size));
        if (count > 0)
            return static_cast<int>(count);
        if (count == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

int64_t seekInDescriptor(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<const int*>(opaque);
    if (whence & AVSEEK_SIZE)
    {
        struct stat status
        {
        };
        return ::fstat(fd, &status) == 0 ? static_cast<int64_t>(status.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

// A container that names other files or addresses to read (a playlist, a reference) is read from
// the one opened file only.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

// ---- One decode ----

// The FFmpeg objects of one decode and what is decoded so far, freed whatever way the decode ends.
struct DecodeSession
{
    explicit DecodeSession(AudioFileError* error) : error(error) {}
    DecodeSession(const DecodeSession&) = delete;
    DecodeSession& operator=(const DecodeSession&) = delete;
    ~DecodeSession()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format); // a reader of our own stays open
        if (input)
            av_freep(&input->buffer);
        avio_context_free(&input);
    }

    AudioFileError* error;
    FileDescriptor file;
    int fd = -1; // what the read and seek callbacks read
    AVIOContext* input = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    const AVStream* stream = nullptr;
    const AVCodec* decoder = nullptr;
    int channelCount = 0;
    int inputRate = 0;
    int outputRate = 0;
    int64_t inputCap = 0;    // kLongestSeconds at the file's rate
    int64_t inputLimit = -1; // the stored length at the file's rate, -1 when none is stored
    int64_t inputFrames = 0; // decoded frames handed to the resampler
    int64_t outputBound = 0; // the most frames a channel may hold
    std::vector<std::vector<float>> channels;

    bool fail(int code, std::string description)
    {
        return platform::fail(error, code, std::move(description));
    }
};

// The file is opened as preset files are (links resolved, the last step not followed, without
// blocking, checked as opened: a regular file) and FFmpeg reads from that descriptor only.
bool openInput(DecodeSession& session, const Url& url)
{
    if (!url.isFileURL())
        return session.fail(-1, "not a file URL");
    auto opened =
        FileManager::defaultManager().openRegularFile(url.path(), std::numeric_limits<uint64_t>::max());
    if (!opened)
    {
        std::string description = opened.error().description;
        if (!description.empty() && description.back() == '.')
            description.pop_back();
        return session.fail(opened.error().code ? AVERROR(opened.error().code) : -1, std::move(description));
    }
    session.file = std::move(opened.value());
    session.fd = session.file.get();

    auto* buffer = static_cast<uint8_t*>(av_malloc(kReadBufferBytes));
    session.input = buffer ? avio_alloc_context(buffer, kReadBufferBytes, 0, &session.fd, readFromDescriptor,
                                                nullptr, seekInDescriptor)
                           : nullptr;
    session.format = avformat_alloc_context();
    if (!session.input || !session.format)
    {
        if (!session.input)
            av_free(buffer);
        return session.fail(AVERROR(ENOMEM), ffmpegText(AVERROR(ENOMEM)));
    }
    session.format->pb = session.input;
    session.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    session.format->io_open = refuseNestedOpen;
    // On failure FFmpeg frees the format context and leaves null.
    int status = avformat_open_input(&session.format, url.path().c_str(), nullptr, nullptr);
    if (status < 0)
        return session.fail(status, ffmpegText(status));
    status = avformat_find_stream_info(session.format, nullptr);
    if (status < 0)
        return session.fail(status, ffmpegText(status));
    return true;
}

bool findAudioStream(DecodeSession& session)
{
    const int index = av_find_best_stream(session.format, AVMEDIA_TYPE_AUDIO, -1, -1, &session.decoder, 0);
    if (index < 0)
        return session.fail(index, ffmpegText(index));
    if (!session.decoder)
        return session.fail(-1, "no decoder for the audio stream");
    session.stream = session.format->streams[index];
    return true;
}

bool setUpDecoder(DecodeSession& session)
{
    session.codec = avcodec_alloc_context3(session.decoder);
    if (!session.codec)
        return session.fail(AVERROR(ENOMEM), ffmpegText(AVERROR(ENOMEM)));
    int status = avcodec_parameters_to_context(session.codec, session.stream->codecpar);
    if (status >= 0)
        status = avcodec_open2(session.codec, session.decoder, nullptr);
    if (status < 0)
        return session.fail(status, ffmpegText(status));
    session.channelCount = session.codec->ch_layout.nb_channels;
    session.inputRate = session.codec->sample_rate;
    const AVAudioFormat format(session.inputRate,
                               static_cast<AVAudioChannelCount>(std::max(session.channelCount, 0)));
    if (session.channelCount <= 0 || session.inputRate <= 0 || session.inputRate > kHighestRate ||
        !format.isValid())
        return session.fail(-1, "unsupported channel count or sample rate");
    session.packet = av_packet_alloc();
    session.frame = av_frame_alloc();
    if (!session.packet || !session.frame)
        return session.fail(AVERROR(ENOMEM), ffmpegText(AVERROR(ENOMEM)));
    return true;
}

// Planar float at the output rate from the decoder's format. A rate change uses the soxr engine at
// very high precision where libswresample has it, else libswresample's own filter made long, with
// its cutoff near Nyquist. Both start aligned: the first output frame is the file's first frame.
int initResampler(DecodeSession& session)
{
    AVChannelLayout planarLayout;
    av_channel_layout_default(&planarLayout, session.channelCount);
    int status = swr_alloc_set_opts2(&session.resampler, &planarLayout, AV_SAMPLE_FMT_FLTP,
                                     session.outputRate, &session.codec->ch_layout, session.codec->sample_fmt,
                                     session.inputRate, 0, nullptr);
    av_channel_layout_uninit(&planarLayout);
    if (status < 0)
        return status;
    if (session.inputRate == session.outputRate)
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

bool setUpConverter(DecodeSession& session, double sampleRate)
{
    const bool usable = std::isfinite(sampleRate) && sampleRate >= 0.0 && sampleRate <= kHighestRate;
    session.outputRate = !usable             ? 0
                         : sampleRate == 0.0 ? session.inputRate
                                             : static_cast<int>(std::lround(sampleRate));
    if (session.outputRate <= 0)
        return session.fail(-1, "unsupported sample rate to convert to: " + std::to_string(sampleRate));
    const int status = initResampler(session);
    if (status < 0)
        return session.fail(status, ffmpegText(status));
    return true;
}

// The container's length of the stream, in frames at the file's rate, is the true length (AAC
// encoders pad the last frame); a length FFmpeg only estimated from the bit rate is none. A stored
// length past the cap refuses the file before anything is decoded; otherwise the channels are
// made as long as the converted stored length at once.
bool checkStoredLength(DecodeSession& session)
{
    session.inputCap = kLongestSeconds * session.inputRate;
    session.outputBound =
        av_rescale_rnd(session.inputCap, session.outputRate, session.inputRate, AV_ROUND_UP) +
        kResamplerSlackFrames;
    session.channels.resize(static_cast<std::size_t>(session.channelCount));
    const int64_t stored = session.stream->duration;
    if (stored == AV_NOPTS_VALUE || stored <= 0 ||
        session.format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return true;
    const int64_t frames = av_rescale_q(stored, session.stream->time_base, AVRational{1, session.inputRate});
    if (frames > session.inputCap)
        return session.fail(AVERROR(EFBIG), "the file lasts " +
                                                hoursMinutesSeconds(frames / session.inputRate) +
                                                ", longer than the " + longestText());
    session.inputLimit = frames;
    const int64_t expected = av_rescale_rnd(frames, session.outputRate, session.inputRate, AV_ROUND_UP);
    for (auto& channel : session.channels)
        channel.reserve(
            static_cast<std::size_t>(std::min(expected + kResamplerSlackFrames, session.outputBound)));
    return true;
}

// Room for `count` more frames in every channel: grown by doubling, never past the bound.
bool makeRoom(DecodeSession& session, int count)
{
    auto& first = session.channels.front();
    const std::size_t needed = first.size() + static_cast<std::size_t>(count);
    const auto bound = static_cast<std::size_t>(session.outputBound);
    if (needed > bound)
        return session.fail(AVERROR(EFBIG), "the audio runs past the " + longestText());
    if (needed > first.capacity())
        for (auto& channel : session.channels)
            channel.reserve(std::min(std::max(needed, 2 * channel.capacity()), bound));
    return true;
}

// Converts `count` input frames (none: the resampler's flush) to planar float at the output rate
// and appends them to the channels.
bool appendConverted(DecodeSession& session, const uint8_t** input, int count)
{
    const int capacity = swr_get_out_samples(session.resampler, count);
    if (capacity < 0)
        return session.fail(capacity, ffmpegText(capacity));
    if (capacity == 0)
        return true;
    if (!makeRoom(session, capacity))
        return false;
    std::vector<uint8_t*> planes(session.channels.size());
    for (std::size_t c = 0; c < session.channels.size(); ++c)
    {
        auto& channel = session.channels[c];
        channel.resize(channel.size() + static_cast<std::size_t>(capacity));
        planes[c] = reinterpret_cast<uint8_t*>(channel.data() + channel.size() - capacity);
    }
    const int converted = swr_convert(session.resampler, planes.data(), capacity, input, count);
    if (converted < 0)
        return session.fail(converted, ffmpegText(converted));
    for (auto& channel : session.channels)
        channel.resize(channel.size() - static_cast<std::size_t>(capacity - converted));
    return true;
}

// Converts one decoded frame, up to the stored length (the encoder's padding never enters the
// resampler, so it cannot ring into the last frames), and appends it to the channels. Decoding
// stops once the audio runs past the cap.
bool appendFrame(DecodeSession& session)
{
    int64_t count = session.frame->nb_samples;
    if (session.inputLimit >= 0)
        count = std::min(count, session.inputLimit - session.inputFrames);
    if (count <= 0)
        return true;
    if (count > session.inputCap - session.inputFrames)
        return session.fail(AVERROR(EFBIG), "the audio runs past the " + longestText());
    session.inputFrames += count;
    return appendConverted(session, const_cast<const uint8_t**>(session.frame->extended_data),
                           static_cast<int>(count));
}

// Sends one packet (null: flush) and appends every frame it yields.
bool decodePacket(DecodeSession& session, const AVPacket* packet)
{
    int status = avcodec_send_packet(session.codec, packet);
    if (status < 0 && status != AVERROR_EOF)
        return session.fail(status, ffmpegText(status));
    for (;;)
    {
        status = avcodec_receive_frame(session.codec, session.frame);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return true;
        if (status < 0)
            return session.fail(status, ffmpegText(status));
        const bool appended = appendFrame(session);
        av_frame_unref(session.frame);
        if (!appended)
            return false;
    }
}

// Every packet of the stream, then the decoder's and the resampler's flush.
bool decode(DecodeSession& session)
{
    for (;;)
    {
        const int status = av_read_frame(session.format, session.packet);
        if (status == AVERROR_EOF)
            break;
        if (status < 0)
            return session.fail(status, ffmpegText(status));
        const bool ours = session.packet->stream_index == session.stream->index;
        const bool decoded = !ours || decodePacket(session, session.packet);
        av_packet_unref(session.packet);
        if (!decoded)
            return false;
    }
    return decodePacket(session, nullptr) && appendConverted(session, nullptr, 0);
}

// A file that decodes to less than its stored length was cut short. Otherwise the converted length
// is the stored length rescaled to the output rate: the flushed resampler ends within a frame or
// two of it.
bool cutAtStoredLength(DecodeSession& session)
{
    if (session.inputLimit >= 0)
    {
        if (session.inputFrames < session.inputLimit)
            return session.fail(AVERROR_INVALIDDATA,
                                "the file is truncated: " + std::to_string(session.inputFrames) + " of " +
                                    std::to_string(session.inputLimit) + " frames could be decoded");
        const int64_t length =
            av_rescale_rnd(session.inputLimit, session.outputRate, session.inputRate, AV_ROUND_NEAR_INF);
        for (auto& channel : session.channels)
            channel.resize(static_cast<std::size_t>(length));
    }
    if (session.channels.front().empty())
        return session.fail(AVERROR_INVALIDDATA, ffmpegText(AVERROR_INVALIDDATA));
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
    try
    {
        routeFfmpegLog();
        DecodeSession session(error);
        if (!openInput(session, url) || !findAudioStream(session) || !setUpDecoder(session) ||
            !setUpConverter(session, sampleRate) || !checkStoredLength(session) || !decode(session) ||
            !cutAtStoredLength(session))
            return nullptr;
        const AVAudioFormat format(session.outputRate,
                                   static_cast<AVAudioChannelCount>(session.channelCount));
        return std::shared_ptr<const AVAudioFile>(new AVAudioFile(url, format, std::move(session.channels)));
    }
    catch (const std::bad_alloc&)
    {
        failWithoutMemory(error, AVERROR(ENOMEM), "not enough memory to read the file");
    }
    catch (const std::exception& exception)
    {
        failWithoutMemory(error, -1, exception.what());
    }
    return nullptr;
}

} // namespace platform
