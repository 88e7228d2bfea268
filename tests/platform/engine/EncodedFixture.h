#pragma once
// Small audio files made at test time by the ffmpeg program: the first `frames` frames of a
// demonstration loop, encoded as AAC or ALAC in an .m4a container, or one of ffmpeg's own
// generated sources (a tone, silence) encoded as asked.

#include "DemoLoopSynth.h"

#include <cstdlib>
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
inline bool runFfmpeg(const std::string& arguments)
{
    std::string command = "'";
    command += YOX_FFMPEG;
    command += "' -nostdin -loglevel error -y " + arguments;
    return std::system(command.c_str()) == 0;
}

// An ffmpeg source (for example "sine=frequency=1000:sample_rate=48000:duration=1") encoded with
// the output options into the folder under the name. An empty path when the encode failed.
inline std::filesystem::path encodeGenerated(const std::filesystem::path& folder, const std::string& name,
                                             const std::string& source, const std::string& options)
{
    const auto path = folder / name;
    if (!runFfmpeg("-f lavfi -i '" + source + "' " + options + " '" + path.string() + "'"))
        return {};
    return path;
}

// codec: "aac" or "alac"; mono mixes the two channels down. An empty path when the encode failed.
inline EncodedFixture encodeFixture(const std::filesystem::path& folder, int loopNumber, int64_t frames,
                                    const std::string& codec, bool mono = false)
{
    EncodedFixture fixture{demoloops::makeDemoLoop(loopNumber), {}};
    fixture.source.frames = frames;
    fixture.source.left.resize(static_cast<std::size_t>(frames));
    fixture.source.right.resize(static_cast<std::size_t>(frames));
    const auto stem = folder / (std::to_string(loopNumber) + "-" + std::to_string(frames) + "-" + codec +
                                (mono ? "-mono" : ""));
    const auto wav = stem.string() + ".wav";
    const auto m4a = stem.string() + ".m4a";
    if (!demoloops::writeWav(fixture.source, wav))
        return fixture;
    // Built step by step: one long chain of temporaries trips a false bounds warning in g++ 12 at -O2.
    std::string arguments = "-i '" + wav + "' -c:a " + codec;
    arguments += mono ? " -ac 1" : "";
    arguments += codec == "alac" ? " -sample_fmt s16p" : " -b:a 160k";
    arguments += " '" + m4a + "'";
    if (runFfmpeg(arguments))
        fixture.path = m4a;
    return fixture;
}

} // namespace yoxtest
