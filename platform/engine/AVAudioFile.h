#pragma once
// An audio file opened for reading (.m4a with AAC or ALAC, and whatever else FFmpeg reads): the
// whole first audio stream is decoded at open into 32-bit float, one run per channel, at the
// file's own channel count and at the file's own rate or, when a rate is asked for, converted once
// while read to that rate (libswresample, high quality; the length in time kept). The decoded
// length is cut at the length the container stores for the stream (rescaled to the asked rate), so
// the encoder's padding never reaches a player and loops join sample-exactly.
//
// Failure: open() answers no file and an error whose description names the cause (missing file,
// no audio stream, undecodable data, a truncated file, a rate that cannot be converted to).
// Nothing is thrown.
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
    // See the top of this file. `error` (when given) is filled in on failure. `sampleRate`: the
    // rate in Hz to convert to; 0 keeps the file's own rate.
    static std::shared_ptr<const AVAudioFile> open(const Url& url, AudioFileError* error = nullptr,
                                                   double sampleRate = 0.0);

    const Url& url() const { return url_; }
    // Non-interleaved float at the file's channel count and the asked rate (else the file's).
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
