#include "tests/support/EncodedFixture.h"

#include "tests/support/FixtureCache.h"

#include <cstdlib>

namespace yoxtest
{

bool runFfmpeg(const std::string& arguments)
{
    std::string command = "'";
    command += YOX_FFMPEG;
    command += "' -nostdin -loglevel error -y " + arguments;
    return std::system(command.c_str()) == 0;
}

namespace
{

// An ffmpeg run whose output every test process of the run shares (FixtureCache): `arguments` (all
// but the output's path), reading the files `inputs`, written to `output`. `key` is `arguments` with
// each input's path replaced by its place in `inputs` (the cache compares their bytes itself); the
// program and the output's file name (its extension picks the container) are added to it.
bool encodeShared(const std::string& key, const std::string& arguments,
                  const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& output)
{
    std::string fullKey = "'";
    fullKey += YOX_FFMPEG;
    fullKey += "' " + key + " '" + output.filename().string() + "'";
    return FixtureCache::shared().provide(fullKey, inputs, output,
                                          [&](const std::filesystem::path& path)
                                          { return runFfmpeg(arguments + " '" + path.string() + "'"); });
}

} // namespace

std::filesystem::path encodeGenerated(const std::filesystem::path& folder, const std::string& name,
                                      const std::string& source, const std::string& options)
{
    const auto path = folder / name;
    const auto arguments = "-f lavfi -i '" + source + "' " + options;
    if (!encodeShared(arguments, arguments, {}, path))
        return {};
    return path;
}

std::filesystem::path encodeNeverSilent(const std::filesystem::path& folder, const std::string& name,
                                        int64_t frames)
{
    // Steps of the golden ratio around the unit interval: every frame differs from its neighbours.
    // Built step by step (see encodeFixture below).
    std::string source = "aevalsrc=0.1+0.8*mod(n*0.6180339887\\,1)|-0.1-0.8*mod(n*0.3819660113\\,1)";
    source += ":s=48000:d=";
    source += std::to_string(frames / 48000 + 1);
    std::string options = "-af atrim=end_sample=";
    options += std::to_string(frames);
    options += " -c:a alac -sample_fmt s16p";
    return encodeGenerated(folder, name, source, options);
}

EncodedFixture encodeFixture(const std::filesystem::path& folder, int loopNumber, int64_t frames,
                             const std::string& codec, bool mono)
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
    // The cache's key names the WAV by its place among the inputs; their bytes are compared.
    std::string options = " -c:a " + codec;
    options += mono ? " -ac 1" : "";
    options += codec == "alac" ? " -sample_fmt s16p" : " -b:a 160k";
    if (encodeShared("-i '{input 1}'" + options, "-i '" + wav + "'" + options, {wav}, m4a))
        fixture.path = m4a;
    return fixture;
}

} // namespace yoxtest
