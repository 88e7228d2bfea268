// ALSA's default output (AlsaDevice) on PCMs that work on any machine: none at all (no sound card),
// ALSA's null plug-in (through a configuration given to alsa-lib, or a plug converter in front of
// it), ALSA's file plug-in writing to /dev/full (a write error recovery cannot mend), and a PCM of the
// test's own through alsa-lib's I/O plug-in interface (FakeAlsaPcm.h: a rate and period of its
// choosing, underruns, a disconnect, a stall).

#include "tests/platform/engine/alsa/FakeAlsaPcm.h"
#include "tests/support/StandardErrorCapture.h"

#include "platform/engine/AlsaDevice.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace
{

using namespace platform;
using yoxtest::FakeAlsaPcm;

// Waits (10 s at most) until `done`; answers it.
template <class Predicate> bool waitUntil(Predicate done)
{
    // Polls once a millisecond, at most 10000 times, and stops early as soon as the predicate
    // holds.
    for (int i = 0; i < 10000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asks once more after the loop, so a condition that became true during the last sleep still
    // counts; false means the wait timed out.
    return done();
}

// Counts what the device asks for; optionally stays inside each call a while.
class CountingRenderer : public AudioDeviceRenderer
{
public:
    // A zero hold, the default, makes each call return without sleeping.
    explicit CountingRenderer(std::chrono::microseconds hold = {}) : hold_(hold) {}

    void renderDevice(AUAudioFrameCount frames, float* const* channels,
                      uint32_t channelCount) noexcept override
    {
        // Raised first and lowered last, so a nonzero value means some thread is still inside this
        // call; the stop tests read it right after stop() returns.
        inside.fetch_add(1);
        // Checked before anything else, so any call that begins after the test set the flag is
        // counted.
        if (afterStop.load())
            callsAfterStop.fetch_add(1);
        calls.fetch_add(1);
        this->frames.fetch_add(frames);
        // Keeps the largest frame count of any call, which the play tests compare with
        // largestCall() once the device has stopped.
        if (frames > largest.load())
            largest.store(frames);
        this->channelCount.store(channelCount);
        // Records the scheduling policy of the thread making the call, compared later against what
        // realtimeGranted() finds.
        policy.store(sched_getscheduler(0));
        // Writes every frame of every channel, so each buffer the device hands over must hold
        // `frames` floats.
        for (uint32_t channel = 0; channel < channelCount; ++channel)
            for (AUAudioFrameCount frame = 0; frame < frames; ++frame)
                channels[channel][frame] = 0.25f;
        // The hold widens the window in which stop() can arrive while a call is in progress.
        if (hold_.count() > 0)
            std::this_thread::sleep_for(hold_);
        inside.fetch_sub(1);
    }
    void deliverCompletions() override {}

    // Number of calls currently in progress.
    std::atomic<int> inside{0};
    std::atomic<bool> afterStop{false}; // set by the test once stop() returned
    // Calls begun after afterStop was set; every test expects zero.
    std::atomic<int64_t> callsAfterStop{0};
    std::atomic<int64_t> calls{0};
    std::atomic<int64_t> frames{0};
    std::atomic<uint32_t> largest{0};
    std::atomic<uint32_t> channelCount{0};
    // Stays -1 until the first call.
    std::atomic<int> policy{-1};

private:
    const std::chrono::microseconds hold_;
};

// Only the configuration text is set; every other option keeps its default.
AlsaDevice::Options withConfiguration(const std::string& text)
{
    AlsaDevice::Options options;
    options.configuration = text;
    return options;
}

// The lambda holds `fake` by reference, so the fake must outlive every device built from these
// options.
AlsaDevice::Options onFake(FakeAlsaPcm& fake)
{
    AlsaDevice::Options options;
    options.openForTests = [&fake](snd_pcm_t** pcm, int mode) { return fake.open(pcm, mode); };
    return options;
}

// Whether this process may run a thread at SCHED_FIFO.
bool realtimeGranted()
{
    bool granted = false;
    // The attempt runs on a throwaway thread, so no thread the test keeps has its policy changed;
    // join() finishes before `granted` is read.
    std::thread(
        [&]
        {
            sched_param param{};
            // The lowest FIFO priority is enough to learn whether the system allows SCHED_FIFO at
            // all.
            param.sched_priority = sched_get_priority_min(SCHED_FIFO);
            granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        })
        .join();
    return granted;
}

// ---- No output device -----------------------------------------------------------------------

struct NoDeviceCase
{
    const char* name;
    AlsaDevice::Options options;
    // Makes gtest print the case name instead of the struct's bytes.
    friend void PrintTo(const NoDeviceCase& value, std::ostream* out) { *out << value.name; }
};

class AlsaNoDevice : public ::testing::TestWithParam<NoDeviceCase>
{
};

TEST_P(AlsaNoDevice, StartFailsWithDeviceUnavailableAtFortyEightKilohertzStereoAndQuietly)
{
    // Capture starts before the device exists, so output from construction, start, stop and
    // destruction is all caught.
    yoxtest::StandardErrorCapture errors;
    {
        AlsaDevice device(GetParam().options);
        // Before refreshFormat() the format carries kRateWithoutDevice; after it, 48 kHz is
        // reported even with no device.
        EXPECT_EQ(device.format().sampleRate(), kRateWithoutDevice);
        EXPECT_EQ(device.refreshFormat().sampleRate(), 48000.0);
        EXPECT_EQ(device.format().channelCount(), 2u);
        CountingRenderer renderer;
        // Two attempts check that a failed start followed by stop() leaves the device failing the
        // same way again.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            std::string error;
            EXPECT_FALSE(device.start(renderer, error));
            EXPECT_EQ(error, "Device unavailable");
            EXPECT_FALSE(device.outputLost());
            device.stop();
        }
        EXPECT_EQ(renderer.calls.load(), 0);
    }
    // The inner block has ended, so the device's destructor has run before the captured text is
    // taken.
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
                                              AlsaDevice::Options options;
                                              options.pcm = "yox_no_such_pcm";
                                              return options;
                                          }()},
                             NoDeviceCase{"AnOpenThatFails",
                                          []
                                          {
                                              AlsaDevice::Options options;
                                              // Returning -ENODEV from the open hook reproduces a
                                              // failed open without alsa-lib being involved.
                                              options.openForTests = [](snd_pcm_t**, int) { return -ENODEV; };
                                              return options;
                                          }()}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Playing -------------------------------------------------------------------------------

struct PlayCase
{
    const char* name;
    std::string configuration;
    // 0 leaves the period unset; the Null case then expects 480 frames, 256 when it is fixed.
    uint32_t fixedPeriod;
    double rate;     // the device's
    uint32_t period; // the device's
    friend void PrintTo(const PlayCase& value, std::ostream* out) { *out << value.name; }
};

class AlsaPlays : public ::testing::TestWithParam<PlayCase>
{
};

TEST_P(AlsaPlays, AtTheDevicesRateInPeriodsNoLargerThanTheLargestCall)
{
    const PlayCase& param = GetParam();
    AlsaDevice::Options options = withConfiguration(param.configuration);
    options.framesPerPeriod = param.fixedPeriod;
    AlsaDevice device(options);
    EXPECT_EQ(device.refreshFormat().sampleRate(), param.rate);
    EXPECT_EQ(device.format().channelCount(), 2u);
    // The period is known before start: largestCall() already equals it after refreshFormat().
    EXPECT_EQ(device.largestCall(), param.period);

    CountingRenderer renderer;
    std::string error;
    ASSERT_TRUE(device.start(renderer, error)) << error;
    // 48000 frames is one second's worth at 48 kHz.
    EXPECT_TRUE(waitUntil([&] { return renderer.frames.load() >= 48000; }));
    device.stop();
    // Set only after stop() returned, so any call counted from here on happened after the stop.
    renderer.afterStop.store(true);
    // Equality means no call went past largestCall() and at least one reached it.
    EXPECT_EQ(renderer.largest.load(), device.largestCall());
    EXPECT_EQ(renderer.channelCount.load(), 2u);
    // The device's own count must match the sum of the frames the renderer was asked for.
    EXPECT_EQ(device.framesRendered(), renderer.frames.load());
    EXPECT_FALSE(device.outputLost());
    EXPECT_EQ(renderer.policy.load(), realtimeGranted() ? SCHED_FIFO : SCHED_OTHER)
        << "the render thread runs at real-time priority where the system grants it";
    EXPECT_EQ(renderer.callsAfterStop.load(), 0);
}

// The expected periods are the rate divided by 100: 480 for 48000 and 441 for 44100.
INSTANTIATE_TEST_SUITE_P(NullPlugIn, AlsaPlays,
                         ::testing::Values(
                             // Plays any rate: the nearest 48 kHz is 48 kHz; about 10 ms periods.
                             PlayCase{"Null", "pcm.!default { type null }\n", 0, 48000.0, 480},
                             PlayCase{"NullFixedPeriod", "pcm.!default { type null }\n", 256, 48000.0, 256},
                             // A converter before a device that plays 44.1 kHz only: ALSA's resampling is
                             // kept off, so the device's own rate is found.
                             PlayCase{"PlugBeforeA44kDevice",
                                      "pcm.!default { type plug slave { pcm { type null } rate 44100 } }\n",
                                      0, 44100.0, 441}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AlsaDevice, EachStartPlaysTheRateAndPeriodTheDeviceHasThen)
{
    FakeAlsaPcm fake({44100, 96000}, 256, true);
    AlsaDevice device(onFake(fake));
    struct Shape
    {
        std::vector<unsigned> rates;
        uint32_t period;
        // The offered rate nearest 48 kHz: for {44100, 96000}, 44100 lies 3900 away and 96000 lies
        // 48000 away, so 44100 is chosen.
        double rate; // nearest 48 kHz
    };
    for (const Shape& shape : {Shape{{44100, 96000}, 256, 44100.0}, Shape{{96000}, 1024, 96000.0},
                               Shape{{22050, 48000, 192000}, 64, 48000.0}})
    {
        // The fake changes shape between runs, so each refreshFormat() and start must pick up the
        // new rate and period.
        fake.setShape(shape.rates, shape.period);
        EXPECT_EQ(device.refreshFormat().sampleRate(), shape.rate);
        EXPECT_EQ(device.largestCall(), shape.period);
        CountingRenderer renderer;
        std::string error;
        ASSERT_TRUE(device.start(renderer, error)) << error;
        EXPECT_TRUE(waitUntil([&] { return renderer.calls.load() >= 20; }));
        device.stop();
        EXPECT_EQ(renderer.largest.load(), shape.period);
        // For example 20 calls at a period of 256 give exactly 5120 frames; any short call would
        // break the equality.
        EXPECT_EQ(renderer.frames.load(), renderer.calls.load() * shape.period) << "whole periods";
        EXPECT_EQ(fake.livePcms(), 0) << "every PCM opened was closed";
    }
    // One start of the fake per shape, so three runs give at least three.
    EXPECT_GE(fake.starts(), 3);
}

// ---- Underruns and losses ----------------------------------------------------------------------

TEST(AlsaDevice, UnderrunsAreRecoveredAndCountedNotALoss)
{
    FakeAlsaPcm fake({48000}, 128, true);
    AlsaDevice device(onFake(fake));
    device.refreshFormat();
    CountingRenderer renderer;
    std::string error;
    ASSERT_TRUE(device.start(renderer, error)) << error;
    for (int underrun = 1; underrun <= 3; ++underrun)
    {
        // Waits for each underrun to be counted before forcing the next, so each one is counted
        // exactly once.
        fake.underrun();
        EXPECT_TRUE(waitUntil([&] { return device.underruns() == underrun; })) << device.underruns();
    }
    const int64_t calls = renderer.calls.load();
    // More than 20 further calls show that rendering continued after the recoveries.
    EXPECT_TRUE(waitUntil([&] { return renderer.calls.load() > calls + 20; })) << "the render goes on";
    EXPECT_FALSE(device.outputLost());
    device.stop();
    EXPECT_EQ(device.underruns(), 3);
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

TEST_P(AlsaOutputLost, TheRenderStopsAndTheDeviceSaysSoUntilTheNextStart)
{
    const LossCase& param = GetParam();
    yoxtest::StandardErrorCapture errors;
    // Built even in the file case, where it is never opened; its framesTaken() then stays
    // unchanged and the check below holds trivially.
    FakeAlsaPcm fake({48000}, 128, true);
    {
        AlsaDevice device(param.fake ? onFake(fake) : withConfiguration(param.configuration));
        device.refreshFormat();
        CountingRenderer renderer;
        std::string error;
        ASSERT_TRUE(device.start(renderer, error)) << error;
        // Waits for one render call so the loss happens while playing, not during start.
        EXPECT_TRUE(waitUntil([&] { return renderer.calls.load() >= 1; }));
        if (param.fake)
            fake.disconnect();
        // ASSERT ends the test here if the loss is never reported, since the checks below would be
        // meaningless.
        ASSERT_TRUE(waitUntil([&] { return device.outputLost(); }));
        // Lost is said after the last render call: nothing renders from here on.
        const int64_t calls = renderer.calls.load();
        const int64_t taken = fake.framesTaken();
        device.stop();
        EXPECT_EQ(renderer.calls.load(), calls);
        EXPECT_EQ(fake.framesTaken(), taken);
        EXPECT_TRUE(device.outputLost()) << "until the next start";
        // A loss must not be counted as an underrun.
        EXPECT_EQ(device.underruns(), 0);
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

TEST(AlsaDevice, StopAndDestructionReturnWhileTheDeviceNeverBecomesWritable)
{
    // One fake serves both rounds, so its counts are read as differences from the values before
    // each round.
    FakeAlsaPcm fake({48000}, 256, false);
    // In the second round the device is only destroyed, so the destructor alone must end playback.
    for (const bool destroyOnly : {false, true})
    {
        CountingRenderer renderer;
        const int64_t takenBefore = fake.framesTaken();
        const int startsBefore = fake.starts();
        {
            AlsaDevice device(onFake(fake));
            device.refreshFormat();
            std::string error;
            ASSERT_TRUE(device.start(renderer, error)) << error;
            // The buffer filled (2 to 8 periods) and the PCM started; then nothing more is taken.
            EXPECT_TRUE(waitUntil([&] { return fake.starts() == startsBefore + 1; }));
            if (!destroyOnly)
                device.stop();
        }
        renderer.afterStop.store(true);
        EXPECT_GE(renderer.calls.load(), 2);
        EXPECT_LE(renderer.calls.load(), 8);
        // Every call's 256 frames reached the fake and nothing more; 3 calls mean 768 frames
        // taken.
        EXPECT_EQ(fake.framesTaken() - takenBefore, renderer.calls.load() * 256);
        EXPECT_EQ(renderer.callsAfterStop.load(), 0);
        EXPECT_EQ(fake.livePcms(), 0);
    }
}

TEST(AlsaDevice, StopReturnsOnlyOnceTheRenderThreadHasLeftTheEngine)
{
    // Short 64-frame periods combined with 200 µs holds make it likely that stop() arrives while a
    // call is running.
    FakeAlsaPcm fake({48000}, 64, true);
    AlsaDevice device(onFake(fake));
    device.refreshFormat();
    for (int round = 0; round < 50; ++round)
    {
        CountingRenderer renderer(std::chrono::microseconds(200));
        std::string error;
        ASSERT_TRUE(device.start(renderer, error)) << error;
        // Waits for 1 to 5 calls depending on the round (round 7 waits for 3), so stop lands at
        // varying points of the render cycle.
        EXPECT_TRUE(waitUntil([&] { return renderer.calls.load() >= 1 + round % 5; }));
        device.stop();
        EXPECT_EQ(renderer.inside.load(), 0) << "round " << round;
        renderer.afterStop.store(true);
        // Leaves 1 ms for any stray call to begin before afterStop calls are counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(renderer.callsAfterStop.load(), 0) << "round " << round;
    }
}

} // namespace
