// ALSA's default output (AlsaOutput) on PCMs that work on any machine: none at all (no sound card),
// ALSA's null plug-in (through a configuration given to alsa-lib, or a plug converter in front of
// it), ALSA's file plug-in (into a file, and onto /dev/full: a write error recovery cannot mend),
// PCMs that refuse every layout of ours (reached through ALSA's plug plug-in), and a PCM of the
// test's own through alsa-lib's I/O plug-in interface (FakeAlsaPcm.h: a rate, period, sample format
// and access of its choosing, with a clock, without one, or stalled; underruns, a disconnect). Also
// the sample conversion against a slow reference.

#include "tests/platform/engine/alsa/FakeAlsaPcm.h"
#include "tests/support/StandardErrorCapture.h"

#include "platform/engine/sound_output/AlsaOutput.h"
#include "platform/engine/sound_output/AlsaSampleWriter.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace platform::output;
using yoxtest::FakeAlsaPcm;
using Encoding = AlsaSampleWriter::Encoding;
using Clock = std::chrono::steady_clock;

// Waits (10 s at most) until `done`; answers it.
template <class Predicate> bool waitUntil(Predicate done)
{
    for (int i = 0; i < 10000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The CPU time of the whole process, in seconds.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Counts what the output asks for; optionally stays inside each call a while.
class CountingSource : public AlsaOutput::Source
{
public:
    explicit CountingSource(std::chrono::microseconds hold = {}) : hold_(hold) {}

    void render(uint32_t frames, float* const* channels, uint32_t channelCount) noexcept override
    {
        inside.fetch_add(1);
        if (afterStop.load())
            callsAfterStop.fetch_add(1);
        calls.fetch_add(1);
        this->frames.fetch_add(frames);
        if (frames > largest.load())
            largest.store(frames);
        this->channelCount.store(channelCount);
        policy.store(sched_getscheduler(0));
        for (uint32_t channel = 0; channel < channelCount; ++channel)
            for (uint32_t frame = 0; frame < frames; ++frame)
                channels[channel][frame] = 0.25f;
        if (hold_.count() > 0)
            std::this_thread::sleep_for(hold_);
        inside.fetch_sub(1);
    }

    std::atomic<int> inside{0};
    std::atomic<bool> afterStop{false}; // set by the test once stop() returned
    std::atomic<int64_t> callsAfterStop{0};
    std::atomic<int64_t> calls{0};
    std::atomic<int64_t> frames{0};
    std::atomic<uint32_t> largest{0};
    std::atomic<uint32_t> channelCount{0};
    std::atomic<int> policy{-1};

private:
    const std::chrono::microseconds hold_;
};

// Frame n of channel c: a ramp that differs from one frame to the next in every format, whose
// channels differ, and that goes a little beyond full scale at both ends.
float rampSample(int64_t frame, uint32_t channel)
{
    return static_cast<float>((frame * 37 + channel * 1000) % 4001 - 2000) / 1900.0f;
}

class RampSource : public AlsaOutput::Source
{
public:
    void render(uint32_t frames, float* const* channels, uint32_t channelCount) noexcept override
    {
        for (uint32_t frame = 0; frame < frames; ++frame, ++next_)
            for (uint32_t channel = 0; channel < channelCount; ++channel)
                channels[channel][frame] = rampSample(next_, channel);
    }

private:
    int64_t next_ = 0; // render thread
};

AlsaOutput::Options withConfiguration(const std::string& text)
{
    AlsaOutput::Options options;
    options.configuration = text;
    return options;
}

AlsaOutput::Options onFake(FakeAlsaPcm& fake)
{
    AlsaOutput::Options options;
    options.openForTests = [&fake](snd_pcm_t** pcm, int mode) { return fake.open(pcm, mode); };
    return options;
}

// Whether this process may run a thread at SCHED_FIFO.
bool realtimeGranted()
{
    bool granted = false;
    std::thread(
        [&]
        {
            sched_param param{};
            param.sched_priority = sched_get_priority_min(SCHED_FIFO);
            granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        })
        .join();
    return granted;
}

// ---- Sample conversion ----------------------------------------------------------------------

static_assert(std::numeric_limits<long double>::digits >= 55, "a float times a 31-bit scale is exact");

// The slow obvious conversion of one sample to an integer: NaN is 0; clipped to [-1, 1] in double;
// scaled in long double, where the product of a float and a 31-bit scale is exact (in double the
// product of a float just above 0.5 and the 32-bit scale would round to a tie); rounded to nearest,
// ties away from zero.
int64_t referenceInteger(float sample, int32_t fullScale)
{
    if (std::isnan(sample))
        return 0;
    const double clipped = std::clamp<double>(sample, -1.0, 1.0);
    return std::llround(static_cast<long double>(clipped) * fullScale);
}

// The sample as the bytes of `encoding` hold it (for float, its bit pattern).
int64_t decode(const unsigned char* bytes, Encoding encoding)
{
    const auto byte = [&](int index) { return static_cast<uint32_t>(bytes[index]); };
    switch (encoding)
    {
    case Encoding::Float32:
        return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    case Encoding::Signed32:
    case Encoding::Signed24In4: // the fourth byte must hold the sign
        return static_cast<int32_t>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
    case Encoding::Signed24In3:
        return static_cast<int32_t>((byte(0) << 8 | byte(1) << 16 | byte(2) << 24)) >> 8;
    case Encoding::Signed16:
        return static_cast<int16_t>(byte(0) | byte(1) << 8);
    }
    return 0;
}

int64_t expectedSample(float sample, Encoding encoding)
{
    return encoding == Encoding::Float32 ? std::bit_cast<uint32_t>(sample)
                                         : referenceInteger(sample, AlsaSampleWriter::fullScale(encoding));
}

struct EncodingCase
{
    Encoding encoding;
    snd_pcm_format_t alsa;
};
const EncodingCase kEncodings[] = {
    {Encoding::Float32, SND_PCM_FORMAT_FLOAT_LE},   {Encoding::Signed32, SND_PCM_FORMAT_S32_LE},
    {Encoding::Signed24In4, SND_PCM_FORMAT_S24_LE}, {Encoding::Signed24In3, SND_PCM_FORMAT_S24_3LE},
    {Encoding::Signed16, SND_PCM_FORMAT_S16_LE},
};

std::vector<int64_t> writeAndDecode(const std::vector<float>& samples, Encoding encoding)
{
    const AlsaSampleWriter writer(encoding, true);
    std::vector<unsigned char> bytes(samples.size() * writer.bytesPerSample());
    const float* const channels[] = {samples.data()};
    writer.write(channels, 1, static_cast<uint32_t>(samples.size()), bytes.data());
    std::vector<int64_t> decoded;
    for (std::size_t i = 0; i < samples.size(); ++i)
        decoded.push_back(decode(bytes.data() + i * writer.bytesPerSample(), encoding));
    return decoded;
}

TEST(AlsaSampleWriter, EveryFormatMatchesTheSlowReferenceBitForBitOnTheEdgeValues)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1e-30f,
                                 -1e-30f,
                                 std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min(),
                                 0.25f,
                                 -0.75f,
                                 0.5f, // an exact tie in every integer format
                                 -0.5f,
                                 std::nextafter(0.5f, 0.0f),
                                 std::nextafter(0.5f, 1.0f),
                                 -std::nextafter(0.5f, 1.0f),
                                 1.0f,
                                 -1.0f,
                                 std::nextafter(1.0f, 0.0f),
                                 -std::nextafter(1.0f, 0.0f),
                                 std::nextafter(1.0f, 2.0f),
                                 1.5f,
                                 -1.5f,
                                 std::numeric_limits<float>::max(),
                                 -std::numeric_limits<float>::max(),
                                 inf,
                                 -inf,
                                 nan,
                                 -nan};
    // Half a step of each integer format, and its neighbours: the smallest values that round away
    // from zero.
    for (const int32_t scale : {32767, 8388607, 2147483647})
        for (const double steps : {0.5, 1.0, 1.5, 2.5})
        {
            const auto at = static_cast<float>(steps / scale);
            for (const float value : {at, std::nextafter(at, 0.0f), std::nextafter(at, 1.0f)})
            {
                values.push_back(value);
                values.push_back(-value);
            }
        }
    for (const EncodingCase& format : kEncodings)
    {
        const std::vector<int64_t> written = writeAndDecode(values, format.encoding);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(written[i], expectedSample(values[i], format.encoding))
                << snd_pcm_format_name(format.alsa) << " of " << values[i] << " (bits 0x" << std::hex
                << std::bit_cast<uint32_t>(values[i]) << ")";
    }
}

TEST(AlsaSampleWriter, IntegersRoundToNearestWithTiesAwayFromZeroAndFullScaleAtOne)
{
    struct Case
    {
        float sample;
        Encoding encoding;
        int64_t expected;
    };
    const float aboveHalf = std::nextafter(0.5f, 1.0f);
    for (const Case& c : {
             Case{0.5f, Encoding::Signed16, 16384}, // 16383.5
             Case{-0.5f, Encoding::Signed16, -16384},
             Case{0.5f, Encoding::Signed24In3, 4194304}, // 4194303.5
             Case{0.5f, Encoding::Signed32, 1073741824}, // 1073741823.5
             // 1073741951.49999994: a double product would round it up to a tie, and it to 1073741952.
             Case{aboveHalf, Encoding::Signed32, 1073741951},
             Case{-aboveHalf, Encoding::Signed32, -1073741951},
             Case{1.0f, Encoding::Signed32, 2147483647},
             Case{-1.0f, Encoding::Signed32, -2147483647},
             Case{2.0f, Encoding::Signed24In4, 8388607},
             Case{-std::numeric_limits<float>::infinity(), Encoding::Signed16, -32767},
             Case{std::numeric_limits<float>::quiet_NaN(), Encoding::Signed32, 0},
             Case{static_cast<float>(0.49 / 32767), Encoding::Signed16, 0},
             Case{static_cast<float>(-0.51 / 32767), Encoding::Signed16, -1},
         })
    {
        EXPECT_EQ(writeAndDecode({c.sample}, c.encoding)[0], c.expected) << c.sample;
        EXPECT_EQ(referenceInteger(c.sample, AlsaSampleWriter::fullScale(c.encoding)), c.expected)
            << c.sample;
    }
}

TEST(AlsaSampleWriter, EveryFormatMatchesTheSlowReferenceOverASweepOfAllFloats)
{
    // Every 8191st bit pattern of the 2^32 (all signs, exponents, NaNs and infinities among them).
    std::vector<float> values;
    for (uint64_t bits = 0; bits < (uint64_t{1} << 32); bits += 8191)
        values.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    for (const EncodingCase& format : kEncodings)
    {
        const std::vector<int64_t> written = writeAndDecode(values, format.encoding);
        int mismatches = 0;
        for (std::size_t i = 0; i < values.size() && mismatches < 10; ++i)
            if (written[i] != expectedSample(values[i], format.encoding))
            {
                ++mismatches;
                ADD_FAILURE() << snd_pcm_format_name(format.alsa) << " of bits 0x" << std::hex
                              << std::bit_cast<uint32_t>(values[i]);
            }
    }
}

TEST(AlsaSampleWriter, PlanarWritesEachChannelAsABlockAndInterleavedEachFrameInTurn)
{
    const std::vector<float> left = {0.5f, -1.0f, 0.25f};
    const std::vector<float> right = {1.0f, 0.0f, -0.25f};
    const float* const channels[] = {left.data(), right.data()};
    for (const bool interleaved : {true, false})
    {
        const AlsaSampleWriter writer(Encoding::Signed16, interleaved);
        std::vector<unsigned char> bytes(3 * 2 * 2);
        writer.write(channels, 2, 3, bytes.data());
        std::vector<int64_t> decoded;
        for (std::size_t i = 0; i < 6; ++i)
            decoded.push_back(decode(bytes.data() + 2 * i, Encoding::Signed16));
        const std::vector<int64_t> expected =
            interleaved ? std::vector<int64_t>{16384, 32767, -32767, 0, 8192, -8192}
                        : std::vector<int64_t>{16384, -32767, 8192, 32767, 0, -8192};
        EXPECT_EQ(decoded, expected);
    }
}

// ---- No output device -----------------------------------------------------------------------

struct NoDeviceCase
{
    const char* name;
    AlsaOutput::Options options;
    friend void PrintTo(const NoDeviceCase& value, std::ostream* out) { *out << value.name; }
};

class AlsaNoDevice : public ::testing::TestWithParam<NoDeviceCase>
{
};

TEST_P(AlsaNoDevice, StartFailsWithDeviceUnavailableAtFortyEightKilohertzStereoAndQuietly)
{
    yoxtest::StandardErrorCapture errors;
    {
        AlsaOutput output(GetParam().options);
        EXPECT_EQ(output.format().sampleRate, AlsaOutput::kRateWithoutDevice);
        EXPECT_EQ(output.refreshFormat().sampleRate, 48000.0);
        EXPECT_EQ(output.format().channels, 2u);
        CountingSource source;
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            std::string error;
            EXPECT_FALSE(output.start(source, error));
            EXPECT_EQ(error, "Device unavailable");
            EXPECT_FALSE(output.outputLost());
            output.stop();
        }
        EXPECT_EQ(source.calls.load(), 0);
    }
    EXPECT_EQ(errors.take(), "") << "no line of alsa-lib's own";
}

INSTANTIATE_TEST_SUITE_P(Pcms, AlsaNoDevice,
                         ::testing::Values(
                             // The default PCM on a card that is not there: a machine without a sound card.
                             NoDeviceCase{"DefaultOnAMissingCard",
                                          withConfiguration("pcm.!default { type hw card 31 }\n")},
                             NoDeviceCase{"AnUndefinedPcm",
                                          []
                                          {
                                              AlsaOutput::Options options;
                                              options.pcm = "yox_no_such_pcm";
                                              return options;
                                          }()},
                             NoDeviceCase{"AnOpenThatFails",
                                          []
                                          {
                                              AlsaOutput::Options options;
                                              options.openForTests = [](snd_pcm_t**, int) { return -ENODEV; };
                                              return options;
                                          }()}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Playing -------------------------------------------------------------------------------

struct PlayCase
{
    const char* name;
    std::string configuration;
    uint32_t fixedPeriod;
    double rate;     // the device's
    uint32_t period; // the device's
    bool plugged;    // reached through a plug PCM of the output's own
    friend void PrintTo(const PlayCase& value, std::ostream* out) { *out << value.name; }
};

class AlsaPlays : public ::testing::TestWithParam<PlayCase>
{
};

TEST_P(AlsaPlays, AtTheDevicesRateInPeriodsNoLargerThanTheLargestCall)
{
    const PlayCase& param = GetParam();
    AlsaOutput::Options options = withConfiguration(param.configuration);
    options.framesPerPeriod = param.fixedPeriod;
    AlsaOutput output(options);
    EXPECT_EQ(output.refreshFormat().sampleRate, param.rate);
    EXPECT_EQ(output.format().channels, 2u);
    EXPECT_EQ(output.largestCall(), param.period);
    EXPECT_EQ(output.plugged(), param.plugged);

    CountingSource source;
    std::string error;
    ASSERT_TRUE(output.start(source, error)) << error;
    EXPECT_EQ(output.plugged(), param.plugged);
    EXPECT_TRUE(waitUntil([&] { return source.frames.load() >= 48000; }));
    output.stop();
    source.afterStop.store(true);
    EXPECT_EQ(source.largest.load(), output.largestCall());
    EXPECT_EQ(source.channelCount.load(), 2u);
    EXPECT_EQ(output.framesRendered(), source.frames.load());
    EXPECT_FALSE(output.outputLost());
    EXPECT_EQ(source.policy.load(), realtimeGranted() ? SCHED_FIFO : SCHED_OTHER)
        << "the render thread runs at real-time priority where the system grants it";
    EXPECT_EQ(source.callsAfterStop.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    NullPlugIn, AlsaPlays,
    ::testing::Values(
        // Plays any rate: the nearest 48 kHz is 48 kHz; about 10 ms periods.
        PlayCase{"Null", "pcm.!default { type null }\n", 0, 48000.0, 480, false},
        PlayCase{"NullFixedPeriod", "pcm.!default { type null }\n", 256, 48000.0, 256, false},
        // A converter before a device that plays 44.1 kHz only: ALSA's resampling is kept off, so
        // the device's own rate is found.
        PlayCase{"PlugBeforeA44kDevice",
                 "pcm.!default { type plug slave { pcm { type null } rate 44100 } }\n", 0, 44100.0, 441,
                 false},
        // Takes mu-law only, none of the linear formats: reached through a plug PCM, which converts.
        PlayCase{"MuLawOnly", "pcm.!default { type mulaw slave { pcm { type null } format S16_LE } }\n", 0,
                 48000.0, 480, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AlsaOutput, APcmNamedWithArgumentsIsPluggedByItsWholeName)
{
    // A PCM taking mu-law only, reached by a name with arguments (a comma and quotes among them).
    AlsaOutput::Options options = withConfiguration(
        "pcm.yox_mulaw { @args [ FORMAT CARD ] @args.FORMAT { type string } @args.CARD { type string } "
        "type mulaw slave { pcm { type null } format $FORMAT } }\n");
    options.pcm = "yox_mulaw:S16_LE,\"x\\\"y\"";
    AlsaOutput output(options);
    EXPECT_EQ(output.refreshFormat().sampleRate, 48000.0);
    CountingSource source;
    std::string error;
    ASSERT_TRUE(output.start(source, error)) << error;
    EXPECT_TRUE(output.plugged());
    EXPECT_TRUE(waitUntil([&] { return source.calls.load() >= 8; }));
    output.stop();
    EXPECT_FALSE(output.outputLost());
}

TEST(AlsaOutput, EachStartPlaysTheRateAndPeriodTheDeviceHasThen)
{
    FakeAlsaPcm fake({.rates = {44100, 96000}, .period = 256});
    AlsaOutput output(onFake(fake));
    struct Shape
    {
        std::vector<unsigned> rates;
        uint32_t period;
        double rate; // nearest 48 kHz
    };
    for (const Shape& shape : {Shape{{44100, 96000}, 256, 44100.0}, Shape{{96000}, 1024, 96000.0},
                               Shape{{22050, 48000, 192000}, 64, 48000.0}})
    {
        fake.setShape({.rates = shape.rates, .period = shape.period});
        EXPECT_EQ(output.refreshFormat().sampleRate, shape.rate);
        EXPECT_EQ(output.largestCall(), shape.period);
        CountingSource source;
        std::string error;
        ASSERT_TRUE(output.start(source, error)) << error;
        EXPECT_TRUE(waitUntil([&] { return source.calls.load() >= 20; }));
        output.stop();
        EXPECT_EQ(source.largest.load(), shape.period);
        EXPECT_EQ(source.frames.load(), source.calls.load() * shape.period) << "whole periods";
        EXPECT_EQ(fake.livePcms(), 0) << "every PCM opened was closed";
    }
    EXPECT_GE(fake.starts(), 3);
}

// ---- Sample formats and accesses ------------------------------------------------------------------

struct LayoutCase
{
    std::string name;
    std::vector<snd_pcm_format_t> formats; // offered
    std::vector<snd_pcm_access_t> accesses;
    Encoding encoding; // chosen
    snd_pcm_access_t access;
    friend void PrintTo(const LayoutCase& value, std::ostream* out) { *out << value.name; }
};

class AlsaLayouts : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(AlsaLayouts, ARampArrivesWithTheRightBytesEveryFrameOnceAtTheDevicesRate)
{
    const LayoutCase& param = GetParam();
    const snd_pcm_format_t alsaFormat =
        std::find_if(std::begin(kEncodings), std::end(kEncodings),
                     [&](const EncodingCase& format) { return format.encoding == param.encoding; })
            ->alsa;
    constexpr std::size_t kFrames = 3000;
    // Each write taken in parts of 50 frames: periods of 128 are written from three offsets.
    FakeAlsaPcm fake(
        {.rates = {44100}, .period = 128, .formats = param.formats, .accesses = param.accesses, .piece = 50});
    fake.record(kFrames);
    AlsaOutput output(onFake(fake));
    EXPECT_EQ(output.refreshFormat().sampleRate, 44100.0);
    RampSource source;
    std::string error;
    ASSERT_TRUE(output.start(source, error)) << error;
    EXPECT_TRUE(waitUntil([&] { return fake.framesTaken() >= static_cast<int64_t>(kFrames); }));
    output.stop();

    EXPECT_EQ(fake.format(), alsaFormat) << snd_pcm_format_name(fake.format());
    EXPECT_EQ(fake.access(), param.access);
    EXPECT_EQ(fake.rate(), 44100u);
    EXPECT_FALSE(output.plugged());
    EXPECT_EQ(output.underruns(), 0);
    // Every frame rendered was written, but for the part of the last period the stop cut short.
    EXPECT_LE(fake.framesTaken(), output.framesRendered());
    EXPECT_GE(fake.framesTaken(), output.framesRendered() - output.largestCall());
    ASSERT_EQ(fake.recordedFrames(), kFrames);
    const uint32_t bytes = AlsaSampleWriter::bytesPerSample(param.encoding);
    for (uint32_t channel = 0; channel < 2; ++channel)
    {
        const std::vector<unsigned char>& recorded = fake.recorded(channel);
        ASSERT_EQ(recorded.size(), kFrames * bytes);
        int mismatches = 0;
        for (std::size_t frame = 0; frame < kFrames && mismatches < 5; ++frame)
        {
            const float sample = rampSample(static_cast<int64_t>(frame), channel);
            const int64_t got = decode(recorded.data() + frame * bytes, param.encoding);
            if (got != expectedSample(sample, param.encoding))
            {
                ++mismatches;
                ADD_FAILURE() << "channel " << channel << " frame " << frame << ": " << got << ", not "
                              << expectedSample(sample, param.encoding);
            }
        }
    }
}

std::vector<LayoutCase> layoutCases()
{
    std::vector<LayoutCase> cases;
    // Each format and access alone.
    for (const EncodingCase& format : kEncodings)
        for (const snd_pcm_access_t access :
             {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_RW_NONINTERLEAVED})
        {
            std::string name = snd_pcm_format_name(format.alsa);
            name += access == SND_PCM_ACCESS_RW_INTERLEAVED ? "Interleaved" : "NonInterleaved";
            cases.push_back({name, {format.alsa}, {access}, format.encoding, access});
        }
    // The order of preference: float, then the widest integers; interleaved before non-interleaved.
    cases.push_back({"AllOfThemTakesInterleavedFloat",
                     {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S24_3LE, SND_PCM_FORMAT_S24_LE,
                      SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_FLOAT_LE},
                     {SND_PCM_ACCESS_RW_NONINTERLEAVED, SND_PCM_ACCESS_RW_INTERLEAVED},
                     Encoding::Float32,
                     SND_PCM_ACCESS_RW_INTERLEAVED});
    cases.push_back({"IntegersTakeTheWidest",
                     {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S24_3LE, SND_PCM_FORMAT_S32_LE},
                     {SND_PCM_ACCESS_RW_NONINTERLEAVED},
                     Encoding::Signed32,
                     SND_PCM_ACCESS_RW_NONINTERLEAVED});
    cases.push_back({"TwentyFourBitsInFourBytesBeforeThree",
                     {SND_PCM_FORMAT_S24_3LE, SND_PCM_FORMAT_S24_LE, SND_PCM_FORMAT_U8},
                     {SND_PCM_ACCESS_RW_INTERLEAVED},
                     Encoding::Signed24In4,
                     SND_PCM_ACCESS_RW_INTERLEAVED});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Fake, AlsaLayouts, ::testing::ValuesIn(layoutCases()),
                         [](const auto& info) { return info.param.name; });

TEST(AlsaOutput, APcmOfTheSeamRefusingEveryLayoutFailsTheStartNamingTheStep)
{
    FakeAlsaPcm fake({.formats = {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_MU_LAW}});
    AlsaOutput output(onFake(fake));
    EXPECT_EQ(output.refreshFormat().sampleRate, AlsaOutput::kRateWithoutDevice);
    CountingSource source;
    std::string error;
    EXPECT_FALSE(output.start(source, error));
    EXPECT_EQ(error.rfind("sample format: ", 0), 0u) << error;
    EXPECT_EQ(source.calls.load(), 0);
    EXPECT_EQ(fake.livePcms(), 0);
}

// ---- Pace -----------------------------------------------------------------------------------------

// A configuration writing through ALSA's file plug-in into a file of the test's own (removed after).
class FileOverNull
{
public:
    FileOverNull()
    {
        char pattern[] = "/tmp/yox_alsa_file_XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd >= 0)
            ::close(fd);
        path_ = pattern;
    }
    ~FileOverNull() { std::remove(path_.c_str()); }
    std::string configuration() const
    {
        return "pcm.!default { type file slave.pcm { type null } file \"" + path_ + "\" format raw }\n";
    }

private:
    std::string path_;
};

struct PaceCase
{
    const char* name;
    std::optional<FakeAlsaPcm::Clock> fake; // else ALSA's null PCM
    bool intoAFile;                         // the null PCM behind ALSA's file plug-in
    bool plays;                             // goes on past its first buffer
    bool clock;                             // has a clock of its own (may run dry on a busy machine)
    uint32_t piece = 0;                     // the fake takes writes in parts this large
    friend void PrintTo(const PaceCase& value, std::ostream* out) { *out << value.name; }
};

class AlsaPace : public ::testing::TestWithParam<PaceCase>
{
};

// Not a measure of speed: whatever the machine's load, an output that is never ahead of real time by
// more than a buffer renders no more than this, and one that sleeps between periods spends little CPU.
TEST_P(AlsaPace, NeverMoreThanOneBufferAheadOfRealTimeAndNoSpinning)
{
    const PaceCase& param = GetParam();
    FakeAlsaPcm fake({.period = 256, .piece = param.piece}, param.fake.value_or(FakeAlsaPcm::Clock::Flowing));
    FileOverNull file;
    AlsaOutput output(param.fake ? onFake(fake)
                                 : withConfiguration(param.intoAFile ? file.configuration()
                                                                     : "pcm.!default { type null }\n"));
    const double rate = output.refreshFormat().sampleRate;
    CountingSource source;
    std::string error;
    const Clock::time_point started = Clock::now();
    ASSERT_TRUE(output.start(source, error)) << error;
    const double cpuStarted = processCpuSeconds();
    const int64_t buffer = output.bufferFrames();
    const int64_t period = output.largestCall();
    ASSERT_GE(buffer, 2 * period);
    if (param.plays)
    {
        EXPECT_TRUE(waitUntil([&] { return output.framesRendered() >= buffer + 2 * period; }));
    }
    std::this_thread::sleep_until(started + std::chrono::milliseconds(500));
    const double cpu = processCpuSeconds() - cpuStarted;
    const int64_t rendered = output.framesRendered();
    const double elapsed = secondsSince(started);
    output.stop();

    EXPECT_LE(static_cast<double>(rendered), rate * elapsed + static_cast<double>(buffer + period))
        << rendered << " frames in " << elapsed << " s at " << rate << " Hz, a buffer of " << buffer;
    EXPECT_LE(cpu, 0.2 * elapsed) << "the render thread sleeps until the next period is due";
    EXPECT_FALSE(output.outputLost());
    if (!param.clock)
    {
        EXPECT_EQ(output.underruns(), 0) << "a PCM without a clock never runs dry";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pcms, AlsaPace,
    ::testing::Values(PaceCase{"NullPlugIn", std::nullopt, false, true, false},
                      PaceCase{"FileOverNull", std::nullopt, true, true, false},
                      PaceCase{"FakeTakingEverythingAtOnce", FakeAlsaPcm::Clock::Instant, false, true, false},
                      PaceCase{"FakeKeepingOnePeriod", FakeAlsaPcm::Clock::Flowing, false, true, false},
                      // Refuses every other write (-EAGAIN) though it has room: no clock speaks there.
                      PaceCase{"FakeTakingWritesInParts", FakeAlsaPcm::Clock::Flowing, false, true, false,
                               100},
                      PaceCase{"FakeStalled", FakeAlsaPcm::Clock::Stalled, false, false, false},
                      PaceCase{"FakeWithAClock", FakeAlsaPcm::Clock::Running, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AlsaOutput, APcmWhoseClockRunsFasterThanRealTimeSetsThePace)
{
    // Twice real time: were the monotonic schedule followed, the render could not pass real time by
    // more than a buffer and the PCM would run dry over and over.
    FakeAlsaPcm fake({.period = 256}, FakeAlsaPcm::Clock::Running, 2.0);
    AlsaOutput output(onFake(fake));
    const double rate = output.refreshFormat().sampleRate;
    CountingSource source;
    std::string error;
    const Clock::time_point started = Clock::now();
    ASSERT_TRUE(output.start(source, error)) << error;
    const auto beyondRealTime = [&]
    {
        const double limit =
            rate * secondsSince(started) + output.bufferFrames() + 4.0 * output.largestCall();
        return static_cast<double>(output.framesRendered()) > limit;
    };
    EXPECT_TRUE(waitUntil(beyondRealTime));
    output.stop();
    EXPECT_FALSE(output.outputLost());
}

// ---- Underruns and losses ----------------------------------------------------------------------

TEST(AlsaOutput, UnderrunsAreRecoveredAndCountedNotALoss)
{
    FakeAlsaPcm fake({.period = 128});
    AlsaOutput output(onFake(fake));
    output.refreshFormat();
    CountingSource source;
    std::string error;
    ASSERT_TRUE(output.start(source, error)) << error;
    for (int underrun = 1; underrun <= 3; ++underrun)
    {
        fake.underrun();
        EXPECT_TRUE(waitUntil([&] { return output.underruns() == underrun; })) << output.underruns();
    }
    const int64_t calls = source.calls.load();
    EXPECT_TRUE(waitUntil([&] { return source.calls.load() > calls + 20; })) << "the render goes on";
    EXPECT_FALSE(output.outputLost());
    output.stop();
    EXPECT_EQ(output.underruns(), 3);
}

struct LossCase
{
    const char* name;
    bool fake;                 // the test's PCM, disconnected while it plays
    std::string configuration; // else this one, which fails by itself
    friend void PrintTo(const LossCase& value, std::ostream* out) { *out << value.name; }
};

class AlsaOutputLost : public ::testing::TestWithParam<LossCase>
{
};

TEST_P(AlsaOutputLost, TheRenderStopsAndTheOutputSaysSoUntilTheNextStart)
{
    const LossCase& param = GetParam();
    yoxtest::StandardErrorCapture errors;
    FakeAlsaPcm fake({.period = 128});
    {
        AlsaOutput output(param.fake ? onFake(fake) : withConfiguration(param.configuration));
        output.refreshFormat();
        CountingSource source;
        std::string error;
        ASSERT_TRUE(output.start(source, error)) << error;
        EXPECT_TRUE(waitUntil([&] { return source.calls.load() >= 1; }));
        if (param.fake)
            fake.disconnect();
        ASSERT_TRUE(waitUntil([&] { return output.outputLost(); }));
        // Lost is said after the last render call: nothing renders from here on.
        const int64_t calls = source.calls.load();
        const int64_t taken = fake.framesTaken();
        output.stop();
        EXPECT_EQ(source.calls.load(), calls);
        EXPECT_EQ(fake.framesTaken(), taken);
        EXPECT_TRUE(output.outputLost()) << "until the next start";
        EXPECT_EQ(output.underruns(), 0);
    }
    EXPECT_EQ(errors.take(), "") << "no line of alsa-lib's own";
}

INSTANTIATE_TEST_SUITE_P(
    Pcms, AlsaOutputLost,
    ::testing::Values(LossCase{"Disconnected", true, ""},
                      // alsa-lib's file plug-in fails its first write to a full disk: -EIO.
                      LossCase{"FileOnAFullDisk", false,
                               "pcm.!default { type file slave.pcm { type null } file \"/dev/full\" "
                               "format raw }\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Stop ---------------------------------------------------------------------------------------

TEST(AlsaOutput, StopAndDestructionReturnWhileTheDeviceNeverBecomesWritable)
{
    FakeAlsaPcm fake({.period = 256}, FakeAlsaPcm::Clock::Stalled);
    for (const bool destroyOnly : {false, true})
    {
        CountingSource source;
        const int64_t takenBefore = fake.framesTaken();
        const int startsBefore = fake.starts();
        {
            AlsaOutput output(onFake(fake));
            output.refreshFormat();
            std::string error;
            ASSERT_TRUE(output.start(source, error)) << error;
            // The buffer filled (2 to 8 periods) and the PCM started; then nothing more is taken.
            EXPECT_TRUE(waitUntil([&] { return fake.starts() == startsBefore + 1; }));
            if (!destroyOnly)
                output.stop();
        }
        source.afterStop.store(true);
        EXPECT_GE(source.calls.load(), 2);
        EXPECT_LE(source.calls.load(), 8);
        EXPECT_EQ(fake.framesTaken() - takenBefore, source.calls.load() * 256);
        EXPECT_EQ(source.callsAfterStop.load(), 0);
        EXPECT_EQ(fake.livePcms(), 0);
    }
}

TEST(AlsaOutput, StopReturnsOnlyOnceTheRenderThreadHasLeftTheSource)
{
    FakeAlsaPcm fake({.period = 64});
    AlsaOutput output(onFake(fake));
    output.refreshFormat();
    for (int round = 0; round < 50; ++round)
    {
        CountingSource source(std::chrono::microseconds(200));
        std::string error;
        ASSERT_TRUE(output.start(source, error)) << error;
        EXPECT_TRUE(waitUntil([&] { return source.calls.load() >= 1 + round % 5; }));
        output.stop();
        EXPECT_EQ(source.inside.load(), 0) << "round " << round;
        source.afterStop.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(source.callsAfterStop.load(), 0) << "round " << round;
    }
}

} // namespace
