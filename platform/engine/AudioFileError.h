#pragma once
// Why an audio file could not be read: FFmpeg's error number (or -1 for a failure of our own) and
// a description that names the cause, for one console line. Filled in by AVAudioFile::open and by
// the FFmpeg input it reads through.

#include <string>

namespace platform
{

struct AudioFileError
{
    int code = 0;            // FFmpeg's error number, or -1 for a failure of our own
    std::string description; // for example "No such file or directory"
};

} // namespace platform
