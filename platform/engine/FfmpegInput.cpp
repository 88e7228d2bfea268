#include "platform/engine/FfmpegInput.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PrintableText.h"

extern "C"
{
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string_view>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{

// FFmpeg's reads from the descriptor.
constexpr int kReadBufferBytes = 64 * 1024;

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

std::nullptr_t fail(AudioFileError& error, int code, std::string description)
{
    error = {code, std::move(description)};
    return nullptr;
}

} // namespace

std::string ffmpegErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::unique_ptr<FfmpegInput> FfmpegInput::open(const Url& url, AudioFileError& error)
{
    routeFfmpegLog();
    if (!url.isFileURL())
        return fail(error, -1, "not a file URL");
    auto opened =
        FileManager::defaultManager().openRegularFile(url.path(), std::numeric_limits<uint64_t>::max());
    if (!opened)
    {
        std::string description = opened.error().description;
        if (!description.empty() && description.back() == '.')
            description.pop_back();
        return fail(error, opened.error().code ? AVERROR(opened.error().code) : -1, std::move(description));
    }
    std::unique_ptr<FfmpegInput> input(new FfmpegInput());
    input->file_ = std::move(opened.value());
    input->fd_ = input->file_.get();

    auto* buffer = static_cast<uint8_t*>(av_malloc(kReadBufferBytes));
    input->io_ = buffer ? avio_alloc_context(buffer, kReadBufferBytes, 0, &input->fd_, readFromDescriptor,
                                             nullptr, seekInDescriptor)
                        : nullptr;
    if (!input->io_)
        av_free(buffer);
    input->format_ = avformat_alloc_context();
    if (!input->io_ || !input->format_)
        return fail(error, AVERROR(ENOMEM), ffmpegErrorText(AVERROR(ENOMEM)));
    input->format_->pb = input->io_;
    input->format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    input->format_->io_open = refuseNestedOpen;
    // On failure FFmpeg frees the format context and leaves null.
    int status = avformat_open_input(&input->format_, url.path().c_str(), nullptr, nullptr);
    if (status >= 0)
        status = avformat_find_stream_info(input->format_, nullptr);
    if (status < 0)
        return fail(error, status, ffmpegErrorText(status));
    return input;
}

FfmpegInput::~FfmpegInput()
{
    avformat_close_input(&format_); // a reader of our own stays open
    if (io_)
        av_freep(&io_->buffer);
    avio_context_free(&io_);
}

bool FfmpegInput::reachedEnd() const
{
    return io_ && avio_feof(io_);
}

} // namespace platform
