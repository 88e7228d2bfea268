// Block sizes, rates, re-allocation and partitions: every block a host may ask for must come out
// finite, without subnormal samples, within the limiter's ceiling, with the canaries intact and
// without a heap call on the render thread.

#include "StressFixture.h"

#include "tests/support/SeededRandom.h"

#include <array>
#include <vector>

namespace
{

using namespace platform;
using yoxtest::scaled;
using yoxtest::StressHost;

// Three ways a host may hand over its buffers. The tests pick one per call by a counter or by
// random, so each block size meets different kinds.
constexpr StressHost::Output kOutputs[] = {StressHost::Output::separate, StressHost::Output::null,
                                           StressHost::Output::inPlace};

class RenderStress : public yoxtest::StressFixture
{
protected:
    // Renders one block and checks it; false (with the failure reported) on a fault.
    bool renderAndCheck(AUAudioFrameCount frames, StressHost::Output output, const std::string& context,
                        const AURenderEvent* events = nullptr)
    {
        const AUAudioUnitStatus status = host.render(frames, output, events);
        if (status != noErr)
        {
            ADD_FAILURE() << context << ": status " << status;
            return false;
        }
        // Read back from the unit on each call, because the random-size test toggles the limiter
        // between calls.
        const bool limiterOn = unit->getParameter(kGateFinalLimiter) == 1.0f;
        // The ceiling is 1.0 only with the limiter on.
        if (const std::string fault = host.checkBlock(frames, limiterOn ? 1.0f : 0.0f); !fault.empty())
        {
            ADD_FAILURE() << context << ": " << fault;
            return false;
        }
        if (const std::string fault = checkMeters(); !fault.empty())
        {
            ADD_FAILURE() << context << ": " << fault;
            return false;
        }
        return true;
    }
};

TEST_F(RenderStress, EveryBlockSizeFrom1To4096)
{
    ASSERT_TRUE(host.configure(48000.0, 4096));
    // Every size from 1 to 4096 once. The buffer kind cycles with frames % 3, so neighbouring
    // sizes use different kinds.
    for (AUAudioFrameCount frames = 1; frames <= 4096; ++frames)
    {
        // Stops at the first fault, so one bug does not report thousands of times.
        if (!renderAndCheck(frames, kOutputs[frames % 3], "block of " + std::to_string(frames)))
            break;
    }
    EXPECT_EQ(host.allocations, 0u);
    // Frees count as well as allocations; neither may happen on the render thread.
    EXPECT_EQ(host.frees, 0u);
    std::printf("[ figures  ] %llu calls, %llu allocations, %llu frees on the render thread\n",
                static_cast<unsigned long long>(host.calls),
                static_cast<unsigned long long>(host.allocations),
                static_cast<unsigned long long>(host.frees));
}

TEST_F(RenderStress, OddSizesAtEveryRateAfterReallocation)
{
    // Sizes around each power of two, minus one, exact and plus one, together with 441 and 480,
    // which are 10 ms at 44.1 kHz and 48 kHz.
    static constexpr AUAudioFrameCount kSizes[] = {
        1,   2,   3,   5,   7,   13,  31,  32,   33,   63,   64,   65,   127,  128,  129,  255,
        256, 257, 441, 480, 511, 512, 513, 1000, 1023, 1024, 1025, 2047, 2048, 2049, 4095, 4096};
    static constexpr double kRates[] = {22050.0, 32000.0, 44100.0,  48000.0,
                                        88200.0, 96000.0, 176400.0, 192000.0};
    for (const double rate : kRates)
    {
        AudioUnitError error;
        // Each rate re-allocates the unit with the same 4096-frame maximum.
        ASSERT_TRUE(host.configure(rate, 4096, &error)) << rate << ": " << error.message;
        // The new rate must reach both the kernel's adapter and the output bus format.
        EXPECT_EQ(unit->adapter()->getSamplerate(), static_cast<float>(rate));
        EXPECT_EQ(unit->wrapped()->outputBusses()->objectAtIndexedSubscript(0)->format().sampleRate(), rate);
        for (const AUAudioFrameCount frames : kSizes)
        {
            for (int repeat = 0; repeat < 3; ++repeat)
            {
                // Three repeats take three consecutive residues of (frames + repeat) % 3, so every
                // size meets every buffer kind.
                ASSERT_TRUE(renderAndCheck(frames, kOutputs[(frames + repeat) % 3],
                                           std::to_string(rate) + " Hz, block of " + std::to_string(frames)));
            }
        }
        drain();
    }
    EXPECT_EQ(host.allocations, 0u);
    EXPECT_EQ(host.frees, 0u);
}

TEST_F(RenderStress, RandomSizesWithReallocationAtOtherMaxima)
{
    // A fixed seed makes the run reproducible, so a failing call number points at the same call
    // next time.
    yoxtest::SeededRandom random(20261214);
    const uint64_t calls = scaled(100000, 10000);
    AUAudioFrameCount maximum = 4096;
    ASSERT_TRUE(host.configure(48000.0, maximum));
    for (uint64_t call = 0; call < calls; ++call)
    {
        // About one call in 5000 re-allocates with a random maximum of 1 to 4096 at 44.1 or 48
        // kHz: some 20 times in 100000 calls.
        if (random.chance(1.0 / 5000.0))
        {
            maximum = static_cast<AUAudioFrameCount>(random.between(1, 4096));
            const double rate = random.chance(0.5) ? 44100.0 : 48000.0;
            ASSERT_TRUE(host.configure(rate, maximum)) << "maximum " << maximum;
            drain();
        }
        // Drawn up to the current maximum, so no block exceeds what the last configure allowed.
        const auto frames = static_cast<AUAudioFrameCount>(random.between(1, maximum));
        // One call in a hundred sets the limiter on or off at random; renderAndCheck reads it back
        // for its ceiling.
        if (random.chance(0.01))
            setParameter(kGateFinalLimiter, random.chance(0.5) ? 1.0f : 0.0f);
        if (!renderAndCheck(frames, kOutputs[random.between(0, 2)],
                            "call " + std::to_string(call) + ", block of " + std::to_string(frames)))
            break;
        // Call 0 drains too, then every 4096th call.
        if (call % 4096 == 0)
            drain();
    }
    EXPECT_EQ(host.allocations, 0u);
    EXPECT_EQ(host.frees, 0u);
}

// Renders `total` frames cut into blocks by `nextSize`, delivering each of the (time-sorted)
// events in the block that holds its time; returns both channels.
template <typename NextSize>
std::array<std::vector<float>, 2> renderPartitioned(yoxtest::StressFixture& fixture, StressHost& host,
                                                    std::vector<AURenderEvent>& events, size_t total,
                                                    NextSize nextSize)
{
    // Reserved up front, so appending each block does not re-allocate the result as it grows.
    std::array<std::vector<float>, 2> result;
    result[0].reserve(total);
    result[1].reserve(total);
    size_t done = 0;
    size_t nextEvent = 0;
    while (done < total)
    {
        // The last block is clipped to what is left of `total`.
        const auto frames = static_cast<AUAudioFrameCount>(std::min<size_t>(nextSize(), total - done));
        const size_t first = nextEvent;
        // Event times count from frame 0 of the whole run, and the list is sorted. So events
        // [first, nextEvent) are the ones before this block's end; for example, with done = 4096
        // and frames = 137, that is every time below 4233.
        while (nextEvent < events.size() &&
               events[nextEvent].head.eventSampleTime < static_cast<AUEventSampleTime>(done + frames))
            ++nextEvent;
        // The block's events are chained through `next`, and the last one gets null so the unit
        // stops at this block's end. This rewrites the vector, which is why callers pass a copy.
        for (size_t i = first; i < nextEvent; ++i)
            events[i].parameter.next = i + 1 < nextEvent ? &events[i + 1] : nullptr;
        const AURenderEvent* head = first < nextEvent ? &events[first] : nullptr;
        // Always separate buffers, so the partitions differ only in block sizes and event
        // placement.
        EXPECT_EQ(host.render(frames, StressHost::Output::separate, head), noErr);
        for (int c = 0; c < 2; ++c)
        {
            const float* data = host.out.renderedData(c);
            result[c].insert(result[c].end(), data, data + frames);
        }
        done += frames;
    }
    (void)fixture;
    return result;
}

TEST_F(RenderStress, AnyPartitionOfTheSameSecondsGivesBitIdenticalOutput)
{
    const size_t total = scaled(480000, 96000); // 10 s (2 s under the sanitizers) at 48 kHz
    yoxtest::SeededRandom random(1361);
    // 200 parameter events at fixed times, over the parameters that shape the sound (the limiter
    // stays on).
    std::vector<AURenderEvent> events;
    // Drawn over the whole run and sorted, as renderPartitioned needs time-ordered events.
    std::vector<AUEventSampleTime> times(200);
    for (auto& time : times)
        time = random.between(0, static_cast<int64_t>(total) - 1);
    std::sort(times.begin(), times.end());
    for (size_t i = 0; i < times.size(); ++i)
    {
        static constexpr AUParameterAddress kShaping[] = {
            kGateAttack, kGateRelease, kGateThreshold,     kGateRatio,        kGateGain,
            kGateMix,    kGateMode,    kGateInputFilterHP, kGateInputFilterLP};
        // One of the nine shaping addresses, index 0 to 8. The final limiter is not among them.
        const AUParameterAddress address = kShaping[random.between(0, 8)];
        const GateParameterInfo& info = kGateParameters[address];
        AURenderEvent event{};
        event.parameter = AUParameterEvent{};
        event.parameter.eventSampleTime = times[i];
        event.parameter.eventType = AURenderEventParameter;
        event.parameter.parameterAddress = address;
        // Indexed parameters get a whole number from 0 to their maximum; all others get a uniform
        // value in their range.
        event.parameter.value =
            info.unit == GateParameterUnit::indexed
                ? static_cast<float>(random.between(0, static_cast<int64_t>(info.maximum)))
                : static_cast<float>(random.uniform(info.minimum, info.maximum));
        events.push_back(event);
    }

    // One size per block. A block has at least one frame, so `total` entries always suffice.
    std::vector<uint32_t> randomSizes(total);
    for (auto& size : randomSizes)
        size = static_cast<uint32_t>(random.between(1, 4096));

    struct Partition
    {
        const char* name;
        std::function<AUAudioFrameCount(size_t block)> size;
    };
    const std::vector<Partition> partitions = {
        {"all 4096", [](size_t) { return 4096u; }},
        {"all 1", [](size_t) { return 1u; }},
        {"all 137", [](size_t) { return 137u; }},
        {"random", [&](size_t block) { return randomSizes[block]; }},
        {"1/4095", [](size_t block) { return block % 2 == 0 ? 1u : 4095u; }},
        {"prime cycle",
         [](size_t block)
         {
             // Ends at 4093, still within the 4096-frame maximum every partition host is
             // configured for.
             static constexpr AUAudioFrameCount kPrimes[] = {2,  3,  5,  7,  11, 13,  17,  19,  23,   29,
                                                             31, 37, 41, 43, 47, 53,  59,  61,  67,   71,
                                                             73, 79, 83, 89, 97, 101, 499, 997, 1999, 4093};
             return kPrimes[block % std::size(kPrimes)];
         }},
    };

    // `reference` lives inside this loop, so each limiter setting is compared only with itself.
    for (const float limiter : {0.0f, 1.0f})
    {
        SCOPED_TRACE(limiter == 1.0f ? "limiter on" : "limiter off");
        std::array<std::vector<float>, 2> reference;
        for (const Partition& partition : partitions)
        {
            // A fresh unit per partition, so no state carries over from the previous one. The
            // limiter is set through the parameter tree before configure.
            const auto fresh = makeUnit();
            fresh->parameterTree()->parameterWithAddress(kGateFinalLimiter)->setValue(limiter);
            // Reads the same source as the fixture's host, so every partition gets identical
            // input.
            StressHost partitionHost(fresh, host.source.source(0), host.source.source(1));
            ASSERT_TRUE(partitionHost.configure(48000.0, 4096));
            size_t block = 0;
            std::vector<AURenderEvent> copy = events;
            const auto output =
                renderPartitioned(*this, partitionHost, copy, total, [&] { return partition.size(block++); });
            fresh->drainRenderLog();
            drain();
            EXPECT_EQ(partitionHost.allocations, 0u) << partition.name;
            // The first partition, all 4096, becomes the reference for the rest.
            if (reference[0].empty())
            {
                reference = output;
                continue;
            }
            for (int c = 0; c < 2; ++c)
            {
                ASSERT_EQ(output[c].size(), reference[c].size());
                size_t firstDifference = output[c].size();
                // Compared as bits, so a different NaN payload or a sign of zero counts as a
                // difference.
                for (size_t i = 0; i < output[c].size(); ++i)
                {
                    if (std::bit_cast<uint32_t>(output[c][i]) != std::bit_cast<uint32_t>(reference[c][i]))
                    {
                        firstDifference = i;
                        break;
                    }
                }
                // Equals the length when no frame differs; otherwise the message names the first
                // differing frame.
                EXPECT_EQ(firstDifference, output[c].size())
                    << partition.name << ", channel " << c << ": first difference at frame "
                    << firstDifference;
            }
        }
    }
}

} // namespace
