// The audio-file reader: m4a files decode to their stored length exactly (AAC's encoder padding is
// cut), at the file's rate and channel count or converted to an asked rate with their pitch, level,
// phase and length in time kept; broken files give an error with a description; files past the
// ten-minute cap, FIFOs, devices and link loops are refused at once; FFmpeg's errors reach the
// console as one line of ours and nothing else of its log does.

#include "tests/support/ConsoleCapture.h"
#include "tests/support/EncodedFixture.h"
#include "tests/support/TempFolder.h"

#include "platform/engine/AVAudioFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include <fcntl.h>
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

// Everything written to the process's standard error while it lives (FFmpeg's own log goes there
// unless it is routed).
class StandardErrorCapture
{
public:
    explicit StandardErrorCapture(const std::filesystem::path& file)
        : file_(file), saved_(::dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StandardErrorCapture() { restore(); }
    std::string text()
    {
        restore();
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::filesystem::path file_;
    int saved_;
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

// Files around the ten-minute cap, each made once for the suite (and only by the tests that use it)
// from one minute of 8 kHz silence (AAC at 8 kbit/s) repeated without re-encoding: a 10 h m4a that
// stores its duration (about 2 MB), and raw AAC (ADTS) streams, which store none, of 9 and 11
// minutes.
class AVAudioFileCap : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { folder_ = new yoxtest::TempFolder(); }
    static void TearDownTestSuite()
    {
        delete folder_;
        made_.clear();
    }

    static std::filesystem::path tenHours() { return repeated("ten-hours.m4a", 36000, ""); }
    static std::filesystem::path nineMinutes() { return repeated("nine-minutes.aac", 540, "-f adts"); }
    static std::filesystem::path elevenMinutes() { return repeated("eleven-minutes.aac", 660, "-f adts"); }

private:
    static std::filesystem::path repeated(const std::string& name, int seconds, const std::string& options)
    {
        if (const auto found = made_.find(name); found != made_.end())
            return found->second;
        if (!made_.count("minute.m4a"))
            made_["minute.m4a"] = yoxtest::encodeGenerated(
                folder_->path(), "minute.m4a", "anullsrc=r=8000:cl=mono", "-t 60 -c:a aac -b:a 8k");
        const auto minute = made_["minute.m4a"];
        const auto path = folder_->path() / name;
        const bool ok =
            !minute.empty() &&
            yoxtest::runFfmpeg("-stream_loop -1 -i '" + minute.string() + "' -t " + std::to_string(seconds) +
                               " -c copy " + options + " '" + path.string() + "'");
        return made_[name] = ok ? path : std::filesystem::path();
    }

    static inline yoxtest::TempFolder* folder_ = nullptr;
    static inline std::map<std::string, std::filesystem::path> made_;
};

// The description names the stored duration: the file was refused from its container's header,
// before any decoding (the decode's own stop says "runs past").
TEST_F(AVAudioFileCap, AFileStoringTenHoursIsRefusedBeforeItIsDecoded)
{
    const auto tenHoursFile = tenHours();
    ASSERT_FALSE(tenHoursFile.empty());
    Watchdog watchdog("opening the 10 h file");
    AudioFileError error;
    EXPECT_FALSE(AVAudioFile::open(Url::fileURL(tenHoursFile.string()), &error, 44100.0));
    EXPECT_EQ(error.description, "the file lasts 10:00:00, longer than the 10 minutes a loop may last");
}

// Without a stored duration the decode itself stops at the cap; just under it the file opens whole.
TEST_F(AVAudioFileCap, AStreamWithoutAStoredDurationStopsDecodingAtTheCap)
{
    const auto nineMinutesFile = nineMinutes(), elevenMinutesFile = elevenMinutes();
    ASSERT_FALSE(nineMinutesFile.empty());
    ASSERT_FALSE(elevenMinutesFile.empty());
    Watchdog watchdog("decoding the raw AAC streams");
    AudioFileError error;
    const auto nine = AVAudioFile::open(Url::fileURL(nineMinutesFile.string()), &error);
    ASSERT_TRUE(nine) << error.description;
    EXPECT_NEAR(double(nine->length()) / 8000.0, 540.0, 1.0);
    EXPECT_FALSE(AVAudioFile::open(Url::fileURL(elevenMinutesFile.string()), &error));
    EXPECT_EQ(error.description, "the audio runs past the 10 minutes a loop may last");
}

// Run in a child process whose address space is capped 32 MB above what it uses: the nine-minute
// stream converted to 768 kHz (1.6 GB of samples) runs out of memory, in FFmpeg or in our buffers,
// and the open still answers an error with a description instead of ending the process.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(AVAudioFileCap, RunningOutOfMemoryIsAnErrorNotACrash)
{
    const auto nineMinutesFile = nineMinutes();
    ASSERT_FALSE(nineMinutesFile.empty());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::malloc_trim(0); // freed memory the parent's heap kept would otherwise count as used
        std::ifstream status("/proc/self/statm");
        std::size_t pages = 0;
        status >> pages;
        const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
        const rlimit limit{used + (32u << 20), used + (32u << 20)};
        ::setrlimit(RLIMIT_AS, &limit);
        AudioFileError error;
        const bool refused = !AVAudioFile::open(Url::fileURL(nineMinutesFile.string()), &error, 768000.0);
        std::_Exit(refused && !error.description.empty() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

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
        StandardErrorCapture errors(folder / "stderr.txt");
        yoxtest::ConsoleCapture capture;
        AudioFileError error;
        EXPECT_FALSE(AVAudioFile::open(Url::fileURL((folder / "text.m4a").string()), &error));
        console = capture.text();
        standardError = errors.text();
    }
    EXPECT_EQ(console, "AVAudioFile: FFmpeg (mov,mp4,m4a,3gp,3g2,mj2): moov atom not found\n");
    EXPECT_EQ(standardError, "");
}

} // namespace
