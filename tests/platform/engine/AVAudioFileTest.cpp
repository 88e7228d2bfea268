// The audio-file reader: m4a files decode to their stored length exactly (AAC's encoder padding is
// cut), at the file's rate and channel count; broken files give an error with a description.

#include "EncodedFixture.h"
#include "tests/support/TempFolder.h"

#include "platform/engine/AVAudioFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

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
