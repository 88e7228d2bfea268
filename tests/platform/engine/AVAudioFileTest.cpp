// The audio-file reader: m4a files decode to their stored length exactly (AAC's encoder padding is
// cut), at the file's rate or converted to an asked rate with their pitch, level, phase and length
// in time kept, seamless across the loop's seam and never shorter than a frame; only the played
// channels are kept (mono stays mono, more channels are folded to stereo by the standard matrix,
// a layout it cannot fold from as a layout of its count of which it drops no channel, every channel
// heard on its own side); streams that change shape
// part-way are read whole; broken and truncated files give an error with a description; files past
// a bound are refused (from the header where it tells), FIFOs, devices and link loops at once;
// FFmpeg's errors reach the console as one line of ours and nothing else of its log does.

#include "tests/support/ConsoleCapture.h"
#include "tests/support/EncodedFixture.h"
#include "tests/support/SignalMeasures.h"
#include "tests/support/StandardErrorCapture.h"
#include "tests/support/TempFolder.h"

#include "platform/engine/AVAudioFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <set>
#include <span>
#include <thread>
#include <tuple>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using namespace platform;

// Ends the test binary when the guarded scope outlives the bound: a call that blocks for ever (a
// FIFO opened for reading with no writer) fails the run instead of hanging it. The bound only
// catches a hang.
class Watchdog
{
public:
    explicit Watchdog(const char* what, std::chrono::seconds bound = std::chrono::seconds(60))
        : thread_(
              [this, what, bound]
              {
                  std::unique_lock lock(mutex_);
                  if (!done_.wait_for(lock, bound, [this] { return finished_; }))
                  {
                      std::fprintf(stderr, "Watchdog: %s did not return\n", what);
                      std::_Exit(EXIT_FAILURE);
                  }
              })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

struct ExactLengthCase
{
    const char* codec;
    int64_t frames;
    double minimumSnrDb; // the decoded samples against the source, aligned sample by sample
};

class AVAudioFileLength : public ::testing::TestWithParam<ExactLengthCase>
{
};

TEST_P(AVAudioFileLength, DecodesToTheStoredLengthAtTheFilesRate)
{
    const auto& param = GetParam();
    yoxtest::TempFolder folder;
    const auto fixture = yoxtest::encodeFixture(folder.path(), 1, param.frames, param.codec);
    ASSERT_FALSE(fixture.path.empty());
    AudioFileError error;
    const auto file = AVAudioFile::open(Url::fileURL(fixture.path.string()), &error);
    ASSERT_TRUE(file) << error.description;
    EXPECT_EQ(file->length(), param.frames);
    EXPECT_EQ(file->processingFormat(), AVAudioFormat(48000.0, 2));
    EXPECT_EQ(file->channelData(2), nullptr);
    double signal = 0.0, noise = 0.0;
    for (int64_t i = 0; i < param.frames; ++i)
        for (const auto& [decoded, source] : {std::pair{file->channelData(0)[i], fixture.source.left[i]},
                                              std::pair{file->channelData(1)[i], fixture.source.right[i]}})
        {
            signal += double(source) * source;
            noise += (double(decoded) - source) * (double(decoded) - source);
        }
    EXPECT_GE(10.0 * std::log10(signal / std::max(noise, 1e-30)), param.minimumSnrDb);
}

INSTANTIATE_TEST_SUITE_P(Codecs, AVAudioFileLength,
                         ::testing::Values(ExactLengthCase{"aac", 96000, 10.0},
                                           ExactLengthCase{"aac", 30000, 10.0},
                                           ExactLengthCase{"alac", 96000, 60.0},
                                           ExactLengthCase{"alac", 1001, 60.0}));

struct RateCase
{
    const char* name;
    int fileRate;
    int channels;
    double openRate;
};

class AVAudioFileRate : public ::testing::TestWithParam<RateCase>
{
};

// A one-second 1 kHz tone (ffmpeg's sine source starts at phase 0) stored losslessly at the file's
// rate, opened at another: the same second, the same tone at the same level, and no shift (each
// converted frame matches the tone computed at the new rate).
TEST_P(AVAudioFileRate, ConvertsToTheAskedRateKeepingPitchLevelPhaseAndLength)
{
    const auto& param = GetParam();
    yoxtest::TempFolder folder;
    const auto path = yoxtest::encodeGenerated(
        folder.path(), std::string(param.name) + ".m4a",
        "sine=frequency=1000:sample_rate=" + std::to_string(param.fileRate) + ":duration=1",
        "-ac " + std::to_string(param.channels) + " -c:a alac -sample_fmt s16p");
    ASSERT_FALSE(path.empty());
    AudioFileError error;
    const auto original = AVAudioFile::open(Url::fileURL(path.string()), &error);
    ASSERT_TRUE(original) << error.description;
    const auto converted = AVAudioFile::open(Url::fileURL(path.string()), &error, param.openRate);
    ASSERT_TRUE(converted) << error.description;
    ASSERT_EQ(original->length(), param.fileRate);
    EXPECT_EQ(original->processingFormat(), AVAudioFormat(param.fileRate, param.channels));
    EXPECT_EQ(converted->processingFormat(), AVAudioFormat(param.openRate, param.channels));
    ASSERT_EQ(converted->length(), int64_t(param.openRate));

    const double originalLevel = yoxtest::rms(original->channelData(0), original->length());
    const double amplitude = originalLevel * std::numbers::sqrt2;
    for (int channel = 0; channel < param.channels; ++channel)
    {
        SCOPED_TRACE(channel);
        const float* samples = converted->channelData(uint32_t(channel));
        const double frequency = yoxtest::zeroCrossingFrequency(samples, converted->length(), param.openRate);
        EXPECT_NEAR(frequency, 1000.0, 1.0);
        EXPECT_NEAR(20.0 * std::log10(yoxtest::rms(samples, converted->length()) / originalLevel), 0.0, 0.1);
        double noise = 0.0;
        for (int64_t i = 0; i < converted->length(); ++i)
        {
            const double expected =
                amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / param.openRate);
            noise += (samples[i] - expected) * (samples[i] - expected);
        }
        const double signal = amplitude * amplitude / 2.0 * double(converted->length());
        // A shift of one output frame leaves about 17 dB; the conversion itself stays far above 40.
        EXPECT_GE(10.0 * std::log10(signal / std::max(noise, 1e-30)), 40.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, AVAudioFileRate,
                         ::testing::Values(RateCase{"stereo48kTo44k1", 48000, 2, 44100.0},
                                           RateCase{"mono8kTo48k", 8000, 1, 48000.0},
                                           RateCase{"stereo44k1To48k", 44100, 2, 48000.0},
                                           RateCase{"mono48kTo96k", 48000, 1, 96000.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The amplitude of the tone at `frequency` in `count` samples: their projection on its sine and
// cosine (exact over whole cycles, within a fraction of a per cent over many).
double toneAmplitude(const float* samples, int64_t count, double frequency, double rate)
{
    double sine = 0.0, cosine = 0.0;
    for (int64_t i = 0; i < count; ++i)
    {
        const double phase = 2.0 * std::numbers::pi * frequency * double(i) / rate;
        sine += samples[i] * std::sin(phase);
        cosine += samples[i] * std::cos(phase);
    }
    return 2.0 * std::hypot(sine, cosine) / double(count);
}

// Loops of a tone continuous across their seam (1 kHz, whole cycles: a second, and 10 ms, which the
// conversion keeps whole), stored at 48 kHz and read at other rates: across the seam, as a player
// joins the loop to itself, the tone runs on as smoothly as anywhere else. The residual
// x[n+1] - 2 cos(w) x[n] + x[n-1] of a pure tone is 0; what is left is the noise of storing and
// converting it, which the seam must not raise (a loop converted as a stand-alone file sees zeros
// past its ends and clicks there).
TEST(AVAudioFile, ALoopConvertedToAnotherRateStaysSeamless)
{
    yoxtest::TempFolder folder;
    ASSERT_TRUE(yoxtest::runFfmpeg("-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=1 -c:a alac "
                                   "-sample_fmt s32p '" +
                                   (folder / "second.m4a").string() +
                                   "' -af atrim=end_sample=480 -c:a alac "
                                   "-sample_fmt s32p '" +
                                   (folder / "short.m4a").string() + "'"));
    for (const auto& [name, seconds] : {std::pair{"second.m4a", 1.0}, std::pair{"short.m4a", 0.01}})
        for (const double rate : {44100.0, 96000.0})
        {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(rate));
            AudioFileError error;
            const auto file = AVAudioFile::open(Url::fileURL((folder / name).string()), &error, rate);
            ASSERT_TRUE(file) << error.description;
            ASSERT_EQ(file->length(), std::llround(rate * seconds));
            const float* x = file->channelData(0);
            const int64_t n = file->length();
            const double step = 2.0 * std::cos(2.0 * std::numbers::pi * 1000.0 / rate);
            auto residual = [&](int64_t i)
            { return double(x[(i + 1) % n]) - step * x[i] + double(x[(i + n - 1) % n]); };
            double seam = 0.0, rest = 0.0;
            constexpr int64_t kAround = 32;
            for (int64_t i = -kAround; i < kAround; ++i)
                seam += residual((i + n) % n) * residual((i + n) % n);
            for (int64_t i = 4 * kAround; i < n - 4 * kAround; ++i)
                rest += residual(i) * residual(i);
            const double seamDb = 10.0 * std::log10(seam / double(2 * kAround));
            const double restDb = 10.0 * std::log10(rest / double(n - 8 * kAround));
            EXPECT_LE(seamDb, restDb + 3.0) << "the rest of the loop: " << restDb << " dB";
        }
}

// A constant is a loop that stays constant however it is converted: loops of it of any length, a
// frame and up (the long ones converted as they are decoded, the short ones kept whole), come out
// as long as their length rescaled and constant in every frame, their seam included.
TEST(AVAudioFile, ALoopOfAnyLengthConvertsToItsLengthRescaledAndStaysWhole)
{
    yoxtest::TempFolder folder;
    const int64_t lengths[] = {1, 2, 100, 1000, 2000, 2100, 2300, 2400, 2500, 3000, 48000};
    std::string outputs;
    for (const int64_t length : lengths)
        outputs += " -af atrim=end_sample=" + std::to_string(length) + " -c:a pcm_f32le '" +
                   (folder / (std::to_string(length) + ".wav")).string() + "'";
    ASSERT_TRUE(yoxtest::runFfmpeg("-f lavfi -i aevalsrc=0.5:sample_rate=48000:duration=1" + outputs));
    for (const int64_t length : lengths)
        for (const double rate : {44100.0, 96000.0})
        {
            SCOPED_TRACE(std::to_string(length) + " frames at " + std::to_string(rate));
            AudioFileError error;
            const auto file = AVAudioFile::open(
                Url::fileURL((folder / (std::to_string(length) + ".wav")).string()), &error, rate);
            ASSERT_TRUE(file) << error.description;
            ASSERT_EQ(file->length(), std::llround(double(length) * rate / 48000.0));
            float lowest = 1.0f, highest = 0.0f;
            for (int64_t i = 0; i < file->length(); ++i)
            {
                lowest = std::min(lowest, file->channelData(0)[i]);
                highest = std::max(highest, file->channelData(0)[i]);
            }
            EXPECT_NEAR(lowest, 0.5f, 1e-5f);
            EXPECT_NEAR(highest, 0.5f, 1e-5f);
        }
}

// A loop shorter than half a frame at the rate it is read at keeps one frame rather than none, and
// one a little longer its length rescaled: loops of a constant of a few frames, read at a much lower
// rate, come out at least a frame long, as long as their length rescaled otherwise, and constant.
TEST(AVAudioFile, ALoopTooShortForTheAskedRateKeepsAFrame)
{
    struct Case
    {
        int64_t frames;
        int fileRate;
        double readAt;
        int64_t length;
    };
    const Case cases[] = {
        {1, 48000, 8000.0, 1}, {2, 48000, 8000.0, 1},  {3, 48000, 8000.0, 1},   {9, 48000, 8000.0, 2},
        {1, 44100, 8000.0, 1}, {1, 768000, 8000.0, 1}, {47, 768000, 8000.0, 1},
    };
    yoxtest::TempFolder folder;
    const auto name = [](const Case& c)
    { return std::to_string(c.frames) + "-" + std::to_string(c.fileRate) + ".wav"; };
    std::string inputs, outputs;
    for (std::size_t k = 0; k < std::size(cases); ++k)
    {
        inputs +=
            " -f lavfi -i aevalsrc=0.5:sample_rate=" + std::to_string(cases[k].fileRate) + ":duration=0.01";
        outputs += " -map " + std::to_string(k) + " -af atrim=end_sample=" + std::to_string(cases[k].frames) +
                   " -c:a pcm_f32le '" + (folder / name(cases[k])).string() + "'";
    }
    ASSERT_TRUE(yoxtest::runFfmpeg(inputs + outputs));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.fileRate) + " Hz read at " +
                     std::to_string(c.readAt));
        AudioFileError error;
        const auto file = AVAudioFile::open(Url::fileURL((folder / name(c)).string()), &error, c.readAt);
        ASSERT_TRUE(file) << error.description;
        EXPECT_EQ(file->processingFormat(), AVAudioFormat(c.readAt, 1));
        ASSERT_EQ(file->length(), c.length);
        for (int64_t i = 0; i < file->length(); ++i)
        {
            EXPECT_TRUE(std::isfinite(file->channelData(0)[i]));
            EXPECT_NEAR(file->channelData(0)[i], 0.5f, 1e-5f);
        }
    }
}

struct Layout
{
    const char* layout;       // FFmpeg's name
    std::vector<double> left; // each channel's gain into the left output, in the file's order
    std::vector<double> right;
    const char* extension = "wav"; // float WAV or FLAC, which both state the layout
};

constexpr double kMinus3Db = 0.70710678118654752;

const Layout kLayouts[] = {
    // FL FR FC
    {"3.0", {1, 0, kMinus3Db}, {0, 1, kMinus3Db}},
    // FL FR BL BR
    {"quad", {1, 0, kMinus3Db, 0}, {0, 1, 0, kMinus3Db}},
    // FL FR FC LFE BL BR
    {"5.1", {1, 0, kMinus3Db, 0, kMinus3Db, 0}, {0, 1, kMinus3Db, 0, 0, kMinus3Db}},
    // FL FR FC LFE BC SL SR
    {"6.1", {1, 0, kMinus3Db, 0, 0.5, kMinus3Db, 0}, {0, 1, kMinus3Db, 0, 0.5, 0, kMinus3Db}},
    // FL FR FC LFE BL BR SL SR
    {"7.1",
     {1, 0, kMinus3Db, 0, kMinus3Db, 0, kMinus3Db, 0},
     {0, 1, kMinus3Db, 0, 0, kMinus3Db, 0, kMinus3Db}},
    // FL FR FC LFE BL BR FLC FRC
    {"7.1(wide)", {1, 0, kMinus3Db, 0, kMinus3Db, 0, 1, 0}, {0, 1, kMinus3Db, 0, 0, kMinus3Db, 0, 1}},
};

// Layouts with no front channel, from which libswresample builds no matrix: read as the layout of
// their count made of pairs, so that each pair keeps its sides. A pair is stereo (first channel
// left, second right); BL+BR+SL+SR is FL+FR+SL+SR (the back pair at full level and the side pair at
// -3 dB into their sides). The four-channel file is WAV only: ffmpeg's FLAC encoder warns on its
// layout.
const Layout kLayoutsWithoutAFront[] = {
    {"SL+SR", {1, 0}, {0, 1}, "wav"},   {"SL+SR", {1, 0}, {0, 1}, "flac"},
    {"BL+BR", {1, 0}, {0, 1}, "wav"},   {"BL+BR", {1, 0}, {0, 1}, "flac"},
    {"TFL+TFR", {1, 0}, {0, 1}, "wav"}, {"BL+BR+SL+SR", {1, 0, kMinus3Db, 0}, {0, 1, 0, kMinus3Db}, "wav"},
};

// A file to make: its channel count and the layout it states.
struct LayoutFile
{
    std::string layout;
    std::size_t channels;
    std::string extension;
};

std::filesystem::path layoutPath(const yoxtest::TempFolder& folder, const std::string& layout,
                                 const std::string& extension)
{
    return folder / (layout + "." + extension);
}

std::filesystem::path layoutPath(const yoxtest::TempFolder& folder, const Layout& layout)
{
    return layoutPath(folder, layout.layout, layout.extension);
}

std::vector<LayoutFile> filesOf(std::span<const Layout> layouts)
{
    std::vector<LayoutFile> files;
    for (const auto& layout : layouts)
        files.push_back({layout.layout, layout.left.size(), layout.extension});
    return files;
}

// Channel c of every file carries a tone of 400 + 200 c Hz for a quarter of a second (whole
// cycles) at ffmpeg's amplitude of 1/8, the file stating the layout; one ffmpeg run makes them all.
bool makeLayoutFiles(const yoxtest::TempFolder& folder, const std::vector<LayoutFile>& layouts)
{
    std::string graph, outputs;
    for (std::size_t k = 0; k < layouts.size(); ++k)
    {
        const auto channels = layouts[k].channels;
        std::string inputs, map;
        for (std::size_t c = 0; c < channels; ++c)
        {
            const std::string label = "[l" + std::to_string(k) + "c" + std::to_string(c) + "]";
            graph += "sine=frequency=" + std::to_string(400 + 200 * c) + ":sample_rate=48000:duration=0.25" +
                     label + ";";
            inputs += label;
            map += (c ? "|" : "") + std::to_string(c);
        }
        graph += inputs + "amerge=inputs=" + std::to_string(channels) + ",channelmap=map=" + map +
                 ":channel_layout=" + layouts[k].layout + "[out" + std::to_string(k) + "];";
        const bool flac = layouts[k].extension == "flac";
        outputs += " -map '[out" + std::to_string(k) + "]' -c:a " + (flac ? "flac" : "pcm_f32le") + " '" +
                   layoutPath(folder, layouts[k].layout, layouts[k].extension).string() + "'";
    }
    graph.pop_back();
    return yoxtest::runFfmpeg("-filter_complex '" + graph + "'" + outputs);
}

// The file holds a quarter of a second of stereo at `rate`, each channel's tone at its gains.
void expectTonesAtTheirGains(const AVAudioFile& file, const Layout& layout, double rate)
{
    ASSERT_EQ(file.processingFormat(), AVAudioFormat(rate, 2));
    const auto frames = std::llround(rate / 4);
    ASSERT_EQ(file.length(), frames);
    for (std::size_t c = 0; c < layout.left.size(); ++c)
    {
        SCOPED_TRACE("channel " + std::to_string(c));
        const double frequency = double(400 + 200 * c);
        EXPECT_NEAR(toneAmplitude(file.channelData(0), frames, frequency, rate) * 8.0, layout.left[c], 0.002);
        EXPECT_NEAR(toneAmplitude(file.channelData(1), frames, frequency, rate) * 8.0, layout.right[c],
                    0.002);
    }
}

// A file of more than two channels opens as stereo, every channel's tone where the standard
// downmix puts it: the fronts on their own side, a centre at -3 dB into both, the surrounds at
// -3 dB into their side, a back centre at -6 dB into both, the LFE left out. Nothing is moved or
// silenced by accident.
TEST(AVAudioFile, MoreThanTwoChannelsAreFoldedToStereoByTheStandardDownmix)
{
    yoxtest::TempFolder folder;
    ASSERT_TRUE(makeLayoutFiles(folder, filesOf(kLayouts)));
    for (const auto& layout : kLayouts)
    {
        SCOPED_TRACE(layout.layout);
        AudioFileError error;
        const auto file = AVAudioFile::open(Url::fileURL(layoutPath(folder, layout).string()), &error);
        ASSERT_TRUE(file) << error.description;
        expectTonesAtTheirGains(*file, layout, 48000.0);
    }
}

// A file of two or four channels none of which is a front one (side, back or top pairs) plays, at
// its own rate and at another, as the layout of pairs it is read as folds it to stereo, and leaves
// no line on the console: libswresample's refusal of the layout is not an error of the file.
TEST(AVAudioFile, ALayoutWithoutAFrontChannelPlaysAsPairsOnTheirSides)
{
    yoxtest::TempFolder folder;
    ASSERT_TRUE(makeLayoutFiles(folder, filesOf(kLayoutsWithoutAFront)));
    for (const auto& layout : kLayoutsWithoutAFront)
        for (const double rate : {0.0, 44100.0})
        {
            SCOPED_TRACE(std::string(layout.layout) + "." + layout.extension + " at " + std::to_string(rate));
            yoxtest::ConsoleCapture console;
            AudioFileError error;
            const auto file =
                AVAudioFile::open(Url::fileURL(layoutPath(folder, layout).string()), &error, rate);
            ASSERT_TRUE(file) << error.description;
            expectTonesAtTheirGains(*file, layout, rate == 0.0 ? 48000.0 : rate);
            EXPECT_EQ(console.text(), "");
        }
}

// The header of a plain 16-bit PCM WAV file (no channel mask: FFmpeg reads its channels, past two,
// in no stated order) of `frames` frames.
std::string plainWavHeader(int channels, int rate, int64_t frames)
{
    const auto bytes = static_cast<uint32_t>(frames * channels * 2);
    auto le = [](std::string& out, uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            out.push_back(static_cast<char>(value >> (8 * i)));
    };
    std::string header = "RIFF";
    le(header, 36 + bytes, 4);
    header += "WAVEfmt ";
    le(header, 16, 4);
    le(header, 1, 2);
    le(header, uint32_t(channels), 2);
    le(header, uint32_t(rate), 4);
    le(header, uint32_t(rate * channels * 2), 4);
    le(header, uint32_t(channels * 2), 2);
    le(header, 16, 2);
    header += "data";
    le(header, bytes, 4);
    return header;
}

// A plain PCM WAV file of the tones makeLayoutFiles puts in each channel.
std::filesystem::path plainToneWav(const std::filesystem::path& path, int channels)
{
    constexpr int kRate = 48000, kFrames = kRate / 4;
    std::string bytes = plainWavHeader(channels, kRate, kFrames);
    for (int i = 0; i < kFrames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const double tone = std::sin(2.0 * std::numbers::pi * (400.0 + 200.0 * c) * i / kRate) / 8.0;
            const auto sample = static_cast<uint16_t>(static_cast<int16_t>(std::lround(tone * 32767.0)));
            bytes.push_back(static_cast<char>(sample & 0xFF));
            bytes.push_back(static_cast<char>(sample >> 8));
        }
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Files of 3 to 8 channels from whose layout libswresample builds no matrix, and where each channel
// belongs, in the file's order: L on the left, R on the right, C in the centre, * anywhere. Those
// that state a layout have no front channel (back, side and top channels only); the others are
// plain PCM WAV files, their sides those of FFmpeg's default layout for the count. That default
// for 3, 6, 7 and 8 channels holds an LFE in the third or fourth place, which the downmix drops.
struct HeardLayout
{
    const char* layout; // null: a plain PCM WAV file
    const char* sides;
};

const HeardLayout kLayoutsWithoutAMatrix[] = {
    {"BL+BR+BC", "LRC"},
    {"TFL+TFC+TFR", "LCR"},
    {"BL+BR+BC+TC", "LRCC"},
    {"BL+BR+SL+SR+TC", "LRLRC"},
    {"BL+BR+SL+SR+TFL+TFR", "LRLRLR"},
    {"BL+BR+BC+SL+SR+TC", "LRCLRC"},
    {"BL+BR+BC+SL+SR+TBL+TBR", "LRCLRLR"},
    {"BL+BR+SL+SR+TFL+TFR+TBL+TBR", "LRLRLRLR"},
    {"BL+BR+BC+SL+SR+TFL+TFC+TFR", "LRCLRLCR"},
    // 2.1, 4.0, 5.0, 5.1, 6.1 (its LFE and back centre read as a back pair) and 7.1
    {nullptr, "LRC"},
    {nullptr, "LRCC"},
    {nullptr, "LRCLR"},
    {nullptr, "LRCCLR"},
    {nullptr, "LRC**LR"},
    {nullptr, "LRCCLRLR"},
};

// Every channel of such a file is heard in the stereo it opens as, at its own rate and at another:
// its tone at -7 dB or more (the downmix's least is -6 dB, a back centre into each side; a dropped
// channel is at -100 dB or below), a left or right channel at least 6 dB louder on its own side
// than on the other, a centre one alike on both; and nothing reaches the console.
TEST(AVAudioFile, EveryChannelOfALayoutWithoutAMatrixIsHeardOnItsSide)
{
    constexpr double kHeard = 0.45;
    yoxtest::TempFolder folder;
    std::vector<LayoutFile> files;
    for (const auto& [layout, sides] : kLayoutsWithoutAMatrix)
        if (layout)
            files.push_back({layout, std::string(sides).size(), "wav"});
        else
            plainToneWav(folder / ("plain-" + std::to_string(std::string(sides).size()) + ".wav"),
                         int(std::string(sides).size()));
    ASSERT_TRUE(makeLayoutFiles(folder, files));
    for (const auto& [layout, sides] : kLayoutsWithoutAMatrix)
        for (const double rate : {0.0, 44100.0})
        {
            const std::string name =
                layout ? std::string(layout) : "plain-" + std::to_string(std::string(sides).size());
            SCOPED_TRACE(name + " at " + std::to_string(rate));
            yoxtest::ConsoleCapture console;
            AudioFileError error;
            const auto file =
                AVAudioFile::open(Url::fileURL((folder / (name + ".wav")).string()), &error, rate);
            ASSERT_TRUE(file) << error.description;
            const double played = rate == 0.0 ? 48000.0 : rate;
            ASSERT_EQ(file->processingFormat(), AVAudioFormat(played, 2));
            const auto frames = std::llround(played / 4);
            ASSERT_EQ(file->length(), frames);
            for (std::size_t c = 0; c < std::string(sides).size(); ++c)
            {
                const double frequency = double(400 + 200 * c);
                const double left = toneAmplitude(file->channelData(0), frames, frequency, played) * 8.0;
                const double right = toneAmplitude(file->channelData(1), frames, frequency, played) * 8.0;
                SCOPED_TRACE("channel " + std::to_string(c) + " (" + sides[c] + "): left " +
                             std::to_string(left) + ", right " + std::to_string(right));
                const double own = sides[c] == 'R' ? right : left;
                const double other = sides[c] == 'R' ? left : right;
                EXPECT_GE(std::max(own, other), kHeard);
                if (sides[c] == 'C')
                {
                    EXPECT_NEAR(other, own, 0.01);
                }
                else if (sides[c] != '*')
                {
                    EXPECT_LE(other, own / 2);
                }
            }
            EXPECT_EQ(console.text(), "");
        }
}

// Half a second of a tone in a stream of its own; two of them concatenated make a stream that
// changes shape part-way.
struct StreamPart
{
    int channels;
    int frequency;
    int rate;
};

struct ShapeChange
{
    const char* name;
    const char* format; // the ffmpeg muxer, "mp3" or "adts"
    StreamPart first;   // a 440 Hz tone
    StreamPart then;    // an 880 Hz tone
};

const ShapeChange kShapeChanges[] = {
    {"Mp3StereoThenMono", "mp3", {2, 440, 44100}, {1, 880, 44100}},
    {"Mp3MonoThenStereo", "mp3", {1, 440, 44100}, {2, 880, 44100}},
    {"AdtsStereoThenMono", "adts", {2, 440, 44100}, {1, 880, 44100}},
    {"AdtsMonoThenStereo", "adts", {1, 440, 44100}, {2, 880, 44100}},
    {"Mp3StereoThenMonoAtAnotherRate", "mp3", {2, 440, 44100}, {1, 880, 48000}},
};

// A stream that changes its channels (or its rate) part-way, as two files concatenated do, opens
// whole in the shape of its first part: each part's tone in every channel, the second part
// converted to the first's channels by the standard matrix (mono into stereo at -3 dB a side,
// stereo into mono as the -3 dB sum of its sides) and to its rate at its own pitch. Each part read
// alone is the reference; an MP3 part alone opens at the length its encoder marked (its stored
// length counts the encoder's delay and padding, which the decoder drops itself). One ffmpeg run
// makes the parts (MP3 without a tag, so that a joined stream holds only frames; AAC in ADTS).
TEST(AVAudioFile, AStreamChangingShapePartWayOpensWholeInItsFirstShape)
{
    yoxtest::TempFolder folder;
    const auto path = [&](const std::string& format, const StreamPart& part)
    {
        return folder / (std::to_string(part.channels) + "-" + std::to_string(part.frequency) + "-" +
                         std::to_string(part.rate) + "." + format);
    };
    std::string inputs, outputs;
    std::map<std::string, int> sources;
    std::set<std::filesystem::path> parts;
    for (const auto& shapeChange : kShapeChanges)
        for (const auto& part : {shapeChange.first, shapeChange.then})
        {
            const std::string source = "sine=frequency=" + std::to_string(part.frequency) +
                                       ":sample_rate=" + std::to_string(part.rate) + ":duration=0.5";
            if (!sources.count(source))
            {
                sources[source] = int(sources.size());
                inputs += " -f lavfi -i " + source;
            }
            if (!parts.insert(path(shapeChange.format, part)).second)
                continue;
            const bool mp3 = std::string(shapeChange.format) == "mp3";
            outputs += " -map " + std::to_string(sources[source]) + " -ac " + std::to_string(part.channels) +
                       (mp3 ? " -c:a libmp3lame -id3v2_version 0" : " -c:a aac") + " -b:a 128k -f " +
                       shapeChange.format + " '" + path(shapeChange.format, part).string() + "'";
        }
    ASSERT_TRUE(yoxtest::runFfmpeg(inputs + outputs));

    for (const auto& shapeChange : kShapeChanges)
    {
        SCOPED_TRACE(shapeChange.name);
        const auto first = path(shapeChange.format, shapeChange.first);
        const auto then = path(shapeChange.format, shapeChange.then);
        const auto joined = folder / (std::string(shapeChange.name) + ".m4a");
        std::ofstream(joined, std::ios::binary) << std::ifstream(first, std::ios::binary).rdbuf()
                                                << std::ifstream(then, std::ios::binary).rdbuf();
        AudioFileError error;
        const auto firstAlone = AVAudioFile::open(Url::fileURL(first.string()), &error);
        ASSERT_TRUE(firstAlone) << error.description;
        const auto thenAlone = AVAudioFile::open(Url::fileURL(then.string()), &error);
        ASSERT_TRUE(thenAlone) << error.description;
        if (std::string(shapeChange.format) == "mp3")
        {
            EXPECT_EQ(firstAlone->length(), shapeChange.first.rate / 2);
            EXPECT_EQ(thenAlone->length(), shapeChange.then.rate / 2);
        }
        const auto file = AVAudioFile::open(Url::fileURL(joined.string()), &error);
        ASSERT_TRUE(file) << error.description;

        const auto format = file->processingFormat();
        EXPECT_EQ(format.channelCount(), uint32_t(shapeChange.first.channels));
        const double rate = format.sampleRate();
        EXPECT_NEAR(double(file->length()) / rate, 1.0, 0.1) << "both parts";
        const double gain = shapeChange.then.channels == shapeChange.first.channels ? 1.0
                            : shapeChange.first.channels == 2                       ? kMinus3Db
                                                                                    : 2.0 * kMinus3Db;
        // A quarter of a second well inside each part.
        const auto level = [](const AVAudioFile& of, uint32_t channel, int64_t at, double frequency)
        {
            const double ofRate = of.processingFormat().sampleRate();
            return toneAmplitude(of.channelData(channel) + at, int64_t(ofRate / 4), frequency, ofRate);
        };
        const double firstLevel = level(*firstAlone, 0, shapeChange.first.rate / 10, 440.0);
        const double thenLevel = level(*thenAlone, 0, shapeChange.then.rate / 10, 880.0);
        for (uint32_t c = 0; c < format.channelCount(); ++c)
        {
            SCOPED_TRACE("channel " + std::to_string(c));
            EXPECT_NEAR(level(*file, c, int64_t(rate / 10), 440.0) / firstLevel, 1.0, 0.03);
            EXPECT_NEAR(level(*file, c, file->length() - int64_t(rate * 0.4), 880.0) / thenLevel, gain, 0.03);
        }
    }
}

TEST(AVAudioFile, MissingEmptyTextTruncatedAndCorruptFilesGiveAnErrorWithADescription)
{
    yoxtest::TempFolder folder;
    const auto fixture = yoxtest::encodeFixture(folder.path(), 2, 48000, "aac");
    ASSERT_FALSE(fixture.path.empty());
    std::ifstream in(fixture.path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    auto write = [&](const char* name, const std::string& content)
    {
        std::ofstream(folder / name, std::ios::binary) << content;
        return (folder / name).string();
    };
    std::string corrupt = bytes;
    for (std::size_t i = corrupt.size() / 3; i < corrupt.size(); i += 7)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);

    const std::string cases[] = {
        (folder / "missing.m4a").string(),
        write("empty.m4a", ""),
        write("text.m4a", "this is not audio\n"),
        write("half.m4a", bytes.substr(0, bytes.size() / 2)),
        write("corrupt.m4a", corrupt),
        folder.path().string(),
    };
    for (const auto& path : cases)
    {
        SCOPED_TRACE(path);
        AudioFileError error;
        EXPECT_FALSE(AVAudioFile::open(Url::fileURL(path), &error));
        EXPECT_FALSE(error.description.empty());
    }
    AudioFileError error;
    EXPECT_FALSE(AVAudioFile::open(*Url::parse("https://example.invalid/1.m4a"), &error));
    EXPECT_FALSE(error.description.empty());
}

// An m4a file with its index at the front, cut in half: the index promises frames the file no
// longer holds, and the refusal says how many could be decoded.
TEST(AVAudioFile, AFileCutShortAfterItsIndexIsRefusedAsTruncated)
{
    yoxtest::TempFolder folder;
    const auto path = yoxtest::encodeGenerated(folder.path(), "whole.m4a",
                                               "sine=frequency=1000:sample_rate=48000:duration=1",
                                               "-c:a aac -b:a 128k -movflags +faststart");
    ASSERT_FALSE(path.empty());
    std::filesystem::copy_file(path, folder / "half.m4a");
    std::filesystem::resize_file(folder / "half.m4a", std::filesystem::file_size(path) / 2);
    AudioFileError error;
    EXPECT_FALSE(AVAudioFile::open(Url::fileURL((folder / "half.m4a").string()), &error));
    EXPECT_TRUE(error.description.starts_with("the file is truncated: ")) << error.description;
    EXPECT_TRUE(error.description.ends_with(" of 48000 frames could be decoded")) << error.description;
}

// A 16-bit PCM WAV file's header for `frames` frames, the data left as a hole in the file (read as
// zeros, written in no time): files exactly at and one past a bound.
std::filesystem::path silentWav(const std::filesystem::path& path, int channels, int rate, int64_t frames)
{
    std::ofstream(path, std::ios::binary) << plainWavHeader(channels, rate, frames);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) + uint64_t(frames * channels * 2));
    return path;
}

// Files around the bounds, made by each test as it needs them: silence encoded by one ffmpeg run
// into m4a and FLAC files, which store their length, and raw AAC (ADTS) streams, which store none.
class AVAudioFileBounds : public ::testing::Test
{
protected:
    // Runs ffmpeg with the sources and then, for each output, its options and the file's name in
    // the folder.
    bool make(const std::string& sources, const std::vector<std::pair<std::string, std::string>>& outputs)
    {
        std::string arguments = sources;
        for (const auto& [options, name] : outputs)
            arguments += " " + options + " '" + (folder / name).string() + "'";
        return yoxtest::runFfmpeg(arguments);
    }
    AudioFileError refusal(const std::string& name, double rate = 0.0)
    {
        AudioFileError error;
        EXPECT_FALSE(AVAudioFile::open(Url::fileURL((folder / name).string()), &error, rate)) << name;
        return error;
    }

    yoxtest::TempFolder folder;
};

const std::string kPastTheSamples = ": more than the 2097152 samples (frames times channels) a loop may hold";

// The 10 h file (about 2 MB: a minute of 8 kHz silence in AAC at 8 kbit/s repeated without
// re-encoding) is refused from its container's header, before any decoding (the decode's own stop
// says "runs past"), with the line naming its length and the bound.
TEST_F(AVAudioFileBounds, AFileStoringTenHoursIsRefusedBeforeItIsDecoded)
{
    ASSERT_TRUE(make("-f lavfi -i anullsrc=r=8000:cl=mono", {{"-t 60 -c:a aac -b:a 8k", "minute.m4a"}}));
    ASSERT_TRUE(make("-stream_loop -1 -i '" + (folder / "minute.m4a").string() + "'",
                     {{"-t 36000 -c copy", "ten-hours.m4a"}}));
    Watchdog watchdog("opening the 10 h file");
    EXPECT_EQ(refusal("ten-hours.m4a", 44100.0).description,
              "the file lasts 10:00:00, 288000600 frames of 1 channel at 8000 Hz" + kPastTheSamples);
}

// The costliest files (7.1 at 8 kHz, 7.1 FLAC at 384 kHz, stereo AAC) a little past the bound on
// what is decoded: each refused from the header with the line naming its length and the bound.
TEST_F(AVAudioFileBounds, TheCostliestFilesPastABoundAreRefusedFromTheHeader)
{
    ASSERT_TRUE(make("-f lavfi -i anullsrc=r=8000:cl=7.1 -f lavfi -i anullsrc=r=384000:cl=7.1 "
                     "-f lavfi -i anullsrc=r=48000:cl=stereo",
                     {{"-map 0 -t 33 -c:a aac", "7.1-8k.m4a"},
                      {"-map 1 -t 0.7 -c:a flac", "7.1-384k.flac"},
                      {"-map 2 -t 22 -c:a aac", "stereo.m4a"}}));
    Watchdog watchdog("opening files past the bounds");
    const std::pair<std::string, std::string> cases[] = {
        {"7.1-8k.m4a", "the file lasts 0:00:33, 264000 frames of 8 channels at 8000 Hz" + kPastTheSamples},
        {"7.1-384k.flac",
         "the file lasts 0:00:00, 268800 frames of 8 channels at 384000 Hz" + kPastTheSamples},
        {"stereo.m4a", "the file lasts 0:00:22, 1056000 frames of 2 channels at 48000 Hz" + kPastTheSamples},
    };
    for (const auto& [name, line] : cases)
        EXPECT_EQ(refusal(name, 48000.0).description, line);
}

// Exactly at each bound a file opens whole; one frame past it, it is refused from the header. A
// WAV header whose data is a hole in the file makes them in no time. The bound on frames holds at
// the rate read at: a mono file at 48 kHz read at 96 kHz meets it at half its frames.
TEST_F(AVAudioFileBounds, AFileExactlyAtABoundOpensAndOneFramePastItIsRefused)
{
    struct Case
    {
        int channels;
        int64_t frames; // at 48 kHz
        double readAt;
        int64_t length;
        std::string pastLine;
    };
    const Case cases[] = {
        {1, AVAudioFile::kMostFrames / 2, 96000.0, AVAudioFile::kMostFrames,
         "the file lasts 0:00:21, 2097154 frames at 96000 Hz: more than the 2097152 frames a loop may last"},
        {2, AVAudioFile::kMostDecodedSamples / 2, 0.0, AVAudioFile::kMostDecodedSamples / 2,
         "the file lasts 0:00:21, 1048577 frames of 2 channels at 48000 Hz" + kPastTheSamples},
    };
    for (const auto& [channels, frames, readAt, length, pastLine] : cases)
    {
        SCOPED_TRACE(channels);
        AudioFileError error;
        const auto at = AVAudioFile::open(
            Url::fileURL(silentWav(folder / "at.wav", channels, 48000, frames).string()), &error, readAt);
        ASSERT_TRUE(at) << error.description;
        EXPECT_EQ(at->length(), length);
        silentWav(folder / "past.wav", channels, 48000, frames + 1);
        EXPECT_EQ(refusal("past.wav", readAt).description, pastLine);
    }
}

// A loop has 1 to 8 channels at 8 to 768 kHz: at the edges a file opens, past them it is refused
// with the line naming them.
TEST_F(AVAudioFileBounds, FilesOfAShapeNoLoopHasAreRefusedWithTheLine)
{
    for (const auto& [channels, rate] : {std::pair{1, 8000}, std::pair{8, 768000}})
    {
        AudioFileError error;
        const auto file = AVAudioFile::open(
            Url::fileURL(silentWav(folder / "edge.wav", channels, rate, 100).string()), &error);
        ASSERT_TRUE(file) << error.description;
        EXPECT_EQ(file->processingFormat(), AVAudioFormat(rate, channels == 1 ? 1 : 2));
    }
    const std::tuple<int, int, std::string> cases[] = {{1, 4000, "1 channel at 4000 Hz"},
                                                       {2, 800000, "2 channels at 800000 Hz"},
                                                       {10, 48000, "10 channels at 48000 Hz"}};
    for (const auto& [channels, rate, shape] : cases)
    {
        silentWav(folder / "past.wav", channels, rate, 100);
        EXPECT_EQ(refusal("past.wav").description, "unsupported channel count or sample rate: " + shape +
                                                       " (a loop has 1 to 8 channels at 8000 to 768000 Hz)");
    }
}

// Without a stored length the decode itself stops at a bound; just under it a stream opens whole.
// Read at 48 kHz, 8 kHz audio may last 43.7 s.
TEST_F(AVAudioFileBounds, AStreamWithoutAStoredLengthStopsDecodingAtABound)
{
    ASSERT_TRUE(make("-f lavfi -i anullsrc=r=8000:cl=mono -f lavfi -i anullsrc=r=8000:cl=7.1",
                     {{"-map 0 -t 40 -c:a aac -b:a 8k -f adts", "forty-seconds.aac"},
                      {"-map 0 -t 50 -c:a aac -b:a 8k -f adts", "fifty-seconds.aac"},
                      {"-map 1 -t 33 -c:a aac -f adts", "7.1.aac"}}));
    Watchdog watchdog("decoding the raw AAC streams");
    AudioFileError error;
    const auto forty =
        AVAudioFile::open(Url::fileURL((folder / "forty-seconds.aac").string()), &error, 48000.0);
    ASSERT_TRUE(forty) << error.description;
    EXPECT_NEAR(double(forty->length()) / 48000.0, 40.0, 0.2);
    EXPECT_EQ(refusal("fifty-seconds.aac", 48000.0).description,
              "the audio runs past the 2097152 frames a loop may last at 48000 Hz");
    EXPECT_EQ(refusal("7.1.aac", 48000.0).description,
              "the audio runs past the 2097152 samples (frames times channels) a loop may hold");
}

// Run in a child process whose address space is capped 4 MB above what it uses: twenty seconds at
// 8 kHz converted to 768 kHz (7.3 MiB of samples, within the bounds) run out of memory, in FFmpeg
// or in our buffers, and the open still answers an error with a description instead of ending the
// process.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(AVAudioFileBounds, RunningOutOfMemoryIsAnErrorNotACrash)
{
    ASSERT_TRUE(make("-f lavfi -i anullsrc=r=8000:cl=mono",
                     {{"-t 20 -c:a aac -b:a 8k -f adts", "twenty-seconds.aac"}}));
    const auto file = folder / "twenty-seconds.aac";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::malloc_trim(0); // freed memory the parent's heap kept would otherwise count as used
        std::ifstream status("/proc/self/statm");
        std::size_t pages = 0;
        status >> pages;
        const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
        const rlimit limit{used + (4u << 20), used + (4u << 20)};
        ::setrlimit(RLIMIT_AS, &limit);
        AudioFileError error;
        const bool refused = !AVAudioFile::open(Url::fileURL(file.string()), &error, 768000.0);
        std::_Exit(refused && !error.description.empty() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// The boxes of an m4a file (ISO base media) down to the sample table, by type: where each starts
// and the chain of boxes that holds it.
struct Box
{
    std::size_t at = 0;
    std::vector<std::size_t> parents;
};

std::size_t bigEndian(const std::string& bytes, std::size_t at)
{
    return (std::size_t(uint8_t(bytes[at])) << 24) | (std::size_t(uint8_t(bytes[at + 1])) << 16) |
           (std::size_t(uint8_t(bytes[at + 2])) << 8) | std::size_t(uint8_t(bytes[at + 3]));
}

std::map<std::string, Box> boxesOf(const std::string& bytes)
{
    std::map<std::string, Box> found;
    const auto walk = [&](auto&& self, std::size_t from, std::size_t to,
                          std::vector<std::size_t> parents) -> void
    {
        for (std::size_t at = from; at + 8 <= to;)
        {
            const std::size_t size = bigEndian(bytes, at);
            const std::string type = bytes.substr(at + 4, 4);
            if (size < 8)
                return;
            found[type] = {at, parents};
            if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl")
            {
                auto inner = parents;
                inner.push_back(at);
                self(self, at + 8, at + size, inner);
            }
            at += size;
        }
    };
    walk(walk, 0, bytes.size(), {});
    return found;
}

void putBigEndian(std::string& bytes, std::size_t at, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + std::size_t(i)] = static_cast<char>(value >> (8 * (size - 1 - i)));
}

// A stored length so long that it does not fit 64 bits as frames (2^62 s in a time base of one
// second, at 8 kHz): refused with the length line, not through an allocation of a negative size.
// The file is a small m4a (index at the end, no edit list) whose track header is rewritten in its
// 64-bit form with that length, and whose sample durations add up to as much.
TEST(AVAudioFile, AStoredLengthPastWhat64BitsHoldIsRefusedWithTheLengthLine)
{
    yoxtest::TempFolder folder;
    const auto path = yoxtest::encodeGenerated(folder.path(), "short.m4a",
                                               "sine=frequency=1000:sample_rate=8000:duration=0.5",
                                               "-c:a aac -b:a 8k -use_editlist 0");
    ASSERT_FALSE(path.empty());
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    auto boxes = boxesOf(bytes);
    ASSERT_TRUE(boxes.count("mdhd") && boxes.count("stts") && boxes.count("mdat"));
    ASSERT_LT(boxes["mdat"].at, boxes["mdhd"].at) << "the index follows the samples";
    // stts: its first entry holds 2^31 samples of 2^31 - 1 s each.
    const std::size_t stts = boxes["stts"].at;
    putBigEndian(bytes, stts + 16, uint64_t{1} << 31, 4);
    putBigEndian(bytes, stts + 20, (uint64_t{1} << 31) - 1, 4);
    // mdhd version 0 (32 bytes, 32-bit times) becomes version 1 (44 bytes, 64-bit times): time
    // scale 1 a second, duration 2^62; language and quality kept.
    const std::size_t mdhd = boxes["mdhd"].at;
    ASSERT_EQ(bytes.substr(mdhd, 4), std::string("\0\0\0\x20", 4));
    ASSERT_EQ(bytes[mdhd + 8], 0);
    std::string box(44, '\0');
    putBigEndian(box, 0, box.size(), 4);
    box.replace(4, 4, "mdhd");
    box[8] = 1;
    putBigEndian(box, 28, 1, 4);
    putBigEndian(box, 32, uint64_t{1} << 62, 8);
    box.replace(40, 4, bytes.substr(mdhd + 28, 4));
    bytes.replace(mdhd, 32, box);
    for (const std::size_t parent : boxes["mdhd"].parents)
        putBigEndian(bytes, parent, bigEndian(bytes, parent) + 12, 4);
    std::ofstream(folder / "long.m4a", std::ios::binary) << bytes;

    AudioFileError error;
    EXPECT_FALSE(AVAudioFile::open(Url::fileURL((folder / "long.m4a").string()), &error, 44100.0));
    EXPECT_TRUE(error.description.starts_with("the file lasts ")) << error.description;
    EXPECT_TRUE(error.description.ends_with(" frames of 1 channel at 8000 Hz" + kPastTheSamples))
        << error.description;
}

// Each is refused at once, without a wait: a FIFO nobody writes to would block a blocking open for
// ever (the watchdog ends the run then), a device would be read without end.
TEST(AVAudioFile, FifosDevicesFoldersAndLinkLoopsAreRefusedAtOnce)
{
    yoxtest::TempFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo.m4a").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder / "fifo.m4a", folder / "fifo-link.m4a");
    std::filesystem::create_symlink("loop.m4a", folder / "loop.m4a");
    std::filesystem::create_symlink("zero.m4a", folder / "zero-link.m4a");
    std::filesystem::create_symlink("/dev/zero", folder / "zero.m4a");
    std::filesystem::create_directory(folder / "folder.m4a");
    const std::pair<std::string, std::string> cases[] = {
        {"fifo.m4a", "The path is not a regular file"},
        {"fifo-link.m4a", "The path is not a regular file"},
        {"zero-link.m4a", "The path is not a regular file"},
        {"folder.m4a", "The path is not a regular file"},
        {"loop.m4a", "Too many levels of symbolic links"},
    };
    Watchdog watchdog("opening a FIFO, a device, a folder or a link loop");
    for (const auto& [name, description] : cases)
    {
        SCOPED_TRACE(name);
        AudioFileError error;
        EXPECT_FALSE(AVAudioFile::open(Url::fileURL((folder / name).string()), &error));
        EXPECT_EQ(error.description, description);
    }
}

// A text file named .m4a makes FFmpeg warn ("misdetection possible") and then fail: the failure is
// one line of ours on the console, the warning is nowhere, and nothing reaches standard error.
TEST(AVAudioFile, FfmpegsErrorsAreOneLineOfOursAndItsWarningsAreDropped)
{
    yoxtest::TempFolder folder;
    std::ofstream(folder / "text.m4a") << "this is not audio\n";
    std::string console, standardError;
    {
        yoxtest::StandardErrorCapture errors;
        yoxtest::ConsoleCapture capture;
        AudioFileError error;
        EXPECT_FALSE(AVAudioFile::open(Url::fileURL((folder / "text.m4a").string()), &error));
        console = capture.text();
        standardError = errors.take();
    }
    EXPECT_EQ(console, "AVAudioFile: FFmpeg (mov,mp4,m4a,3gp,3g2,mj2): moov atom not found\n");
    EXPECT_EQ(standardError, "");
}

} // namespace
