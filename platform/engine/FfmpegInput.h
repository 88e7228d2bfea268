#pragma once
// FFmpeg's way in for the audio-file reader: the demuxer of one file, opened as preset files are
// (FileManager::openRegularFile: links resolved, the last step not followed, without blocking,
// checked as opened) and reading from that descriptor only, so a FIFO, a device, a folder or a link
// loop is refused at once and a container that names other files or addresses (a playlist, a
// reference) reads none of them.
//
// Log: FFmpeg's own log goes through a callback installed at the first open (process-wide): an
// error becomes one console line "AVAudioFile: FFmpeg (<part>): <text>"; warnings and everything
// else are dropped.
//
// Failure: open() answers null and fills in the error (not a file URL, missing file, not a regular
// file, no memory, FFmpeg's description of what it cannot read). Only std::bad_alloc is thrown.
//
// Threads: open on any thread; the input is then used by one thread at a time.

#include "platform/engine/AudioFileError.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/Url.h"

#include <memory>
#include <string>

struct AVFormatContext;
struct AVIOContext;

namespace platform
{

// FFmpeg's text for one of its error numbers, for example "Invalid data found when processing input".
std::string ffmpegErrorText(int code);

class FfmpegInput
{
public:
    // The file's container opened and its streams probed; null (and `error` filled in) on failure.
    static std::unique_ptr<FfmpegInput> open(const Url& url, AudioFileError& error);
    ~FfmpegInput();
    FfmpegInput(const FfmpegInput&) = delete;
    FfmpegInput& operator=(const FfmpegInput&) = delete;

    AVFormatContext* format() const { return format_; }
    // Whether a read has met the end of the file (a packet read short there was cut by it).
    bool reachedEnd() const;

private:
    FfmpegInput() = default;

    FileDescriptor file_;
    int fd_ = -1; // what the read and seek callbacks read
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
};

} // namespace platform
