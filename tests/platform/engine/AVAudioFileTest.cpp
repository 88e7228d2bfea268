// The audio-file reader: m4a files decode to their stored length exactly (AAC's encoder padding is
// cut), at the file's rate and channel count or converted to an asked rate with their pitch, level,
// phase and length in time kept; broken files give an error with a description.

#include "EncodedFixture.h"
#include "tests/support/TempFolder.h"

#include "platform/engine/AVAudioFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <vector>

namespace
{

using namespace platform;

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

// Upward zero crossings counted between the first and the last, placed between samples by linear
// interpolation: the tone's frequency in Hz.
double zeroCrossingFrequency(const float* samples, int64_t count, double rate)
{
    double first = -1.0, last = -1.0;
    int64_t crossings = 0;
    for (int64_t i = 1; i < count; ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            const double at = double(i - 1) + samples[i - 1] / (double(samples[i - 1]) - samples[i]);
            first = crossings == 0 ? at : first;
            last = at;
            ++crossings;
        }
    return crossings < 2 ? 0.0 : double(crossings - 1) * rate / (last - first);
}

double rms(const float* samples, int64_t count)
{
    double sum = 0.0;
    for (int64_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(std::max<int64_t>(count, 1)));
}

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

    const double originalLevel = rms(original->channelData(0), original->length());
    const double amplitude = originalLevel * std::numbers::sqrt2;
    for (int channel = 0; channel < param.channels; ++channel)
    {
        SCOPED_TRACE(channel);
        const float* samples = converted->channelData(uint32_t(channel));
        const double frequency = zeroCrossingFrequency(samples, converted->length(), param.openRate);
        EXPECT_NEAR(frequency, 1000.0, 1.0);
        EXPECT_NEAR(20.0 * std::log10(rms(samples, converted->length()) / originalLevel), 0.0, 0.1);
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

} // namespace
