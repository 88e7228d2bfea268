#pragma once
// Small audio files made at test time from the demonstration-loop synthesiser: the first `frames`
// frames of a loop, encoded by the ffmpeg program as AAC or ALAC in an .m4a container.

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
    std::string command = "'";
    command += YOX_FFMPEG;
    command += "' -nostdin -loglevel error -y -i '" + wav + "' -c:a " + codec;
    command += mono ? " -ac 1" : "";
    command += codec == "alac" ? " -sample_fmt s16p" : " -b:a 160k";
    command += " '" + m4a + "'";
    if (std::system(command.c_str()) == 0)
        fixture.path = m4a;
    return fixture;
}

} // namespace yoxtest
