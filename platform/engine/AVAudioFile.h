#pragma once
// An audio file opened for reading (.m4a with AAC or ALAC, and whatever else FFmpeg reads): the
// whole first audio stream is decoded at open into 32-bit float, one run per channel, at the
// file's own rate and channel count. The decoded length is cut at the length the container stores
// for the stream, so the encoder's padding never reaches a player and loops join sample-exactly.
//
// Failure: open() answers no file and an error whose description names the cause (missing file,
// no audio stream, undecodable data, a truncated file). Nothing is thrown.
//
// Threads: open on a control thread (it reads and decodes the whole file); the object is then
// immutable, and its samples may be read from any thread, the render thread included.

#include "platform/audio/AVAudioFormat.h"
#include "platform/audio/AudioRecords.h"
#include "platform/foundation/Url.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform
{

struct AudioFileError
{
    int code = 0;            // FFmpeg's error number, or -1 for a failure of our own
    std::string description; // for example "No such file or directory"
};

class AVAudioFile
{
public:
    // See the top of this file. `error` (when given) is filled in on failure.
    static std::shared_ptr<const AVAudioFile> open(const Url& url, AudioFileError* error = nullptr);

    const Url& url() const { return url_; }
    // Non-interleaved float at the file's rate and channel count.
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
