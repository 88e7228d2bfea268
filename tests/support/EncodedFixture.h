#pragma once
// Small audio files made at test time by the ffmpeg program, for every suite that reads encoded
// audio: the first `frames` frames of a demonstration loop, encoded as AAC or ALAC in an .m4a
// container, or one of ffmpeg's own generated sources (a tone, silence) encoded as asked.
//
// Within a run of scripts/run-tests, each file is encoded once for every test process of the run
// and copied from there (FixtureCache.h); the caller gets the same bytes either way.
//
// Failure: an empty path (ffmpeg missing or failing); ffmpeg's own errors go to standard error.
// Any thread; each call writes only the files it names (and the run's fixture cache).

#include "DemoLoopSynth.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace yoxtest
{

struct EncodedFixture
{
    demoloops::DemoLoop source;
    std::filesystem::path path;
};

// Runs the ffmpeg program quietly with the arguments (quoted by the caller); whether it succeeded.
bool runFfmpeg(const std::string& arguments);

// An ffmpeg source (for example "sine=frequency=1000:sample_rate=48000:duration=1") encoded with
// the output options into the folder under the name. An empty path when the encode failed.
std::filesystem::path encodeGenerated(const std::filesystem::path& folder, const std::string& name,
                                      const std::string& source, const std::string& options);

// A stereo ALAC file of exactly `frames` frames at 48 kHz in which no sample is zero (between 0.1
// and 0.9 in size, the two channels of opposite sign), so that a silent frame shows wherever it
// falls. An empty path when the encode failed.
std::filesystem::path encodeNeverSilent(const std::filesystem::path& folder, const std::string& name,
                                        int64_t frames);

// codec: "aac" or "alac"; mono mixes the two channels down. An empty path when the encode failed.
EncodedFixture encodeFixture(const std::filesystem::path& folder, int loopNumber, int64_t frames,
                             const std::string& codec, bool mono = false);

} // namespace yoxtest
