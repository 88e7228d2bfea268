// The kernel's fused loops against the straightforward form (copy, then the blocks one after
// another): output, meters and block states must agree bit for bit in every case.
#include "kernel/GateParameters.h"
#include "kernel/YOX_Gate_Extension_DSPKernel.h"
#include "tests/support/EventListBuilder.h"
#include "tests/support/KernelTestAccess.h"
#include "tests/support/SignalGenerator.h"
#include "tests/support/StereoBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace platform;
using yoxtest::EventListBuilder;
using yoxtest::SignalGenerator;
using yoxtest::StereoBuffer;

namespace
{

// 12288 frames. Block 4096 divides it exactly; 4095 and 333 leave a tail that the block loop never
// processes.
constexpr size_t kLength = 3 * 4096;

// A faint start whose meters fall back to 0, bursts, a stretch of digital silence long enough for
// fast envelopes to decay to nothing, and a few non-finite samples.
StereoBuffer testSignal()
{
    // Bursts on both channels plus faint noise. The right channel's noise is on for only 1500 of
    // every 3000 frames.
    StereoBuffer signal(kLength);
    SignalGenerator::decayingBursts(signal.left, 1000.0, 48000.0, 900, 0.004, 0.9f);
    SignalGenerator::decayingBursts(signal.right, 150.0, 48000.0, 1300, 0.006, 0.6f);
    const auto noiseL = SignalGenerator::noise(kLength, 3, 0.02f);
    const auto noiseR = SignalGenerator::noise(kLength, 4, 0.02f);
    for (size_t i = 0; i < kLength; ++i)
    {
        signal.left[i] += noiseL[i];
        signal.right[i] += noiseR[i] * (i % 3000 < 1500 ? 1.0f : 0.0f);
    }
    // The first 1000 frames become a faint start: left noise at half level for 200 frames and
    // right noise at a quarter for 300 frames, then zeros.
    for (size_t i = 0; i < 1000; ++i)
    {
        signal.left[i] = i < 200 ? noiseL[i] * 0.5f : 0.0f;
        signal.right[i] = i < 300 ? noiseR[i] * 0.25f : 0.0f;
    }
    // Digital silence over 4000–8000 on the left and 4500–8000 on the right.
    std::fill(signal.left.begin() + 4000, signal.left.begin() + 8000, 0.0f);
    std::fill(signal.right.begin() + 4500, signal.right.begin() + 8000, 0.0f);
    // The non-finite samples lie beyond frame 4600, so the single-frame runs never reach them.
    signal.left[9001] = std::numeric_limits<float>::quiet_NaN();
    signal.right[9500] = std::numeric_limits<float>::infinity();
    return signal;
}

// A named case. Its settings are applied after the defaults and before mode and band.
struct Variant
{
    const char* name;
    std::vector<std::pair<AUParameterAddress, float>> settings;
};

// Compares raw bits, so +0 and −0 differ, while any two NaNs count as equal whatever their
// payload.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// For each channel: gate level and gain bit for bit, follower peak and hold, and the b and r state
// of every stage in both key-filter edges.
void expectSameStates(const YOX_Gate_Extension_DSPKernel& fused, const YOX_Gate_Extension_DSPKernel& plain)
{
    using Access = KernelTestAccess;
    for (int c = 0; c < 2; ++c)
    {
        const Gate1& fusedGate = Access::gate(fused).g(c);
        const Gate1& plainGate = Access::gate(plain).g(c);
        EXPECT_TRUE(sameBits(fusedGate.getLevel(), plainGate.getLevel())) << "level " << c;
        EXPECT_TRUE(sameBits(fusedGate.getGain(), plainGate.getGain())) << "gain " << c;
        EXPECT_EQ(Access::follower(fused, c).state().peak, Access::follower(plain, c).state().peak)
            << "peak " << c;
        EXPECT_EQ(Access::follower(fused, c).state().hold, Access::follower(plain, c).state().hold)
            << "hold " << c;
        // Member pointers let one loop walk both the low-pass and the high-pass edge.
        for (const auto edge : {&BandSplitFilter3::getLowPass, &BandSplitFilter3::getHighPass})
        {
            const auto& fusedStages = (Access::keyFilter(fused).*edge)(c).getStates();
            const auto& plainStages = (Access::keyFilter(plain).*edge)(c).getStates();
            for (size_t k = 0; k < fusedStages.size(); ++k)
            {
                EXPECT_TRUE(sameBits(fusedStages[k].b, plainStages[k].b))
                    << "key filter stage " << k << ", " << c;
                EXPECT_TRUE(sameBits(fusedStages[k].r, plainStages[k].r))
                    << "key filter stage " << k << ", " << c;
            }
        }
    }
}

} // namespace

TEST(FusedLoops, MatchTheBlocksRunOneAfterAnotherBitForBit)
{
    // Crossed with 5 modes, 2 bands, 5 block sizes and two buffer layouts, this gives 5·5·2·5·2 =
    // 500 cases.
    const Variant variants[] = {
        {"defaults", {}},
        {"audition, mix and gain", {{8, 1.0f}, {5, 0.3f}, {4, 0.8f}}},
        {"hard gate, fastest times", {{2, 1.0f}, {3, 1.0f}, {0, 0.0f}, {1, 0.0f}}},
        {"attack slower than release", {{0, 0.9f}, {1, 0.05f}, {2, 0.9f}}},
        {"parameter bypass", {{7, 1.0f}}},
    };
    const float modes[] = {0, 1, 2, 3, 4};
    const float bands[][2] = {{0.0f, 1.0f}, {0.5f, 0.8f}};
    const AUAudioFrameCount blockSizes[] = {1, 64, 333, 4095, 4096};
    const StereoBuffer input = testSignal();

    for (const Variant& variant : variants)
        for (float mode : modes)
            for (const auto& band : bands)
                for (AUAudioFrameCount block : blockSizes)
                    for (bool inPlace : {false, true})
                    {
                        SCOPED_TRACE(std::string(variant.name) + ", mode " + std::to_string(mode) +
                                     ", band " + std::to_string(band[0]) + ", block " +
                                     std::to_string(block) + (inPlace ? ", in place" : ", separate"));
                        // Kernel 0 runs the fused loops and kernel 1 the plain ones. Their setup
                        // is otherwise the same.
                        std::unique_ptr<YOX_Gate_Extension_DSPKernel> kernels[2];
                        StereoBuffer outputs[2] = {StereoBuffer(kLength), StereoBuffer(kLength)};
                        for (int k = 0; k < 2; ++k)
                        {
                            kernels[k] = std::make_unique<YOX_Gate_Extension_DSPKernel>();
                            YOX_Gate_Extension_DSPKernel& kernel = *kernels[k];
                            // An empty sink keeps render log output out of the test run.
                            kernel.renderLog().setSink([](std::string_view) {});
                            kernel.setFusedLoops(k == 0);
                            kernel.init(2, 48000.0);
                            for (std::size_t address = 0; address < kGateParameterCount; ++address)
                                kernel.setParameter(address, kGateParameterDefaults[address]);
                            for (const auto& [address, value] : variant.settings)
                                kernel.setParameter(address, value);
                            kernel.setParameter(kGateMode, mode);
                            kernel.setParameter(kGateInputFilterHP, band[0]);
                            kernel.setParameter(kGateInputFilterLP, band[1]);
                        }
                        // Single frames over the faint start, the first bursts and into the silence.
                        const size_t length = block == 1 ? 4600 : kLength;
                        // Only whole blocks are run. With block 333 that is 36 blocks, ending at
                        // frame 11988.
                        for (size_t start = 0; start + block <= length; start += block)
                        {
                            // A parameter change inside every block: two segments per call.
                            EventListBuilder events;
                            // The event falls a third of the way into the block; with block 1 that
                            // is offset 0. Its value alternates with the parity of start.
                            events.parameter(static_cast<AUEventSampleTime>(start + block / 3), kGateGain,
                                             start % 2 ? 0.5f : 0.6f);
                            for (int k = 0; k < 2; ++k)
                            {
                                StereoBuffer& out = outputs[k];
                                AudioBufferList in;
                                in.mNumberBuffers = 2;
                                // In place: the input is copied into the output first, so both
                                // lists point at the same memory.
                                if (inPlace)
                                {
                                    std::copy_n(input.left.data() + start, block, out.left.data() + start);
                                    std::copy_n(input.right.data() + start, block, out.right.data() + start);
                                    // Byte sizes are block × 4 for float samples.
                                    in.mBuffers[0] = {1, block * 4, out.left.data() + start};
                                    in.mBuffers[1] = {1, block * 4, out.right.data() + start};
                                }
                                else
                                {
                                    // mData is a non-const pointer, hence the const_cast. The
                                    // separate layout only reads the input.
                                    in.mBuffers[0] = {1, block * 4,
                                                      const_cast<float*>(input.left.data()) + start};
                                    in.mBuffers[1] = {1, block * 4,
                                                      const_cast<float*>(input.right.data()) + start};
                                }
                                AudioBufferList outList;
                                outList.mNumberBuffers = 2;
                                outList.mBuffers[0] = {1, block * 4, out.left.data() + start};
                                outList.mBuffers[1] = {1, block * 4, out.right.data() + start};
                                kernels[k]->setBuffers(&in, &outList);
                                kernels[k]->processWithEvents(AudioTimeStamp{static_cast<double>(start)},
                                                              block, events.head(), nullptr);
                            }
                            // Each frame is compared before moving on. ASSERT stops the case at
                            // the first mismatch.
                            for (size_t i = start; i < start + block; ++i)
                            {
                                ASSERT_TRUE(sameBits(outputs[0].left[i], outputs[1].left[i]))
                                    << "left, frame " << i << ": " << outputs[0].left[i] << " vs "
                                    << outputs[1].left[i];
                                ASSERT_TRUE(sameBits(outputs[0].right[i], outputs[1].right[i]))
                                    << "right, frame " << i << ": " << outputs[0].right[i] << " vs "
                                    << outputs[1].right[i];
                            }
                            expectSameStates(*kernels[0], *kernels[1]);
                            // Stops the whole test after the first failing case rather than
                            // repeating failures over the remaining cases.
                            if (HasFailure())
                                return;
                        }
                    }
}

TEST(FusedLoops, OverlappingInputAndOutputBuffersGiveWhatCopyingFirstGives)
{
    struct Layout
    {
        const char* name;
        size_t outLeft; // where the outputs start in the shared memory, in frames
        size_t outRight;
    };
    // Inputs at 0 (left) and 1000 (right) of one memory block, 512 frames each.
    const Layout layouts[] = {{"outputs shifted into their inputs", 10, 1010},
                              {"channels swapped", 1000, 0},
                              {"left output over the right input", 900, 2000}};
    const StereoBuffer signal = testSignal();
    for (const Layout& layout : layouts)
    {
        std::vector<float> memories[2];
        std::unique_ptr<YOX_Gate_Extension_DSPKernel> kernels[2];
        for (int k = 0; k < 2; ++k)
        {
            // 3000 floats leave room for an output starting at 2000 plus its 512 frames.
            memories[k].assign(3000, 0.0f);
            std::copy_n(signal.left.data() + 2000, 512, memories[k].data());
            std::copy_n(signal.right.data() + 2000, 512, memories[k].data() + 1000);
            kernels[k] = std::make_unique<YOX_Gate_Extension_DSPKernel>();
            kernels[k]->renderLog().setSink([](std::string_view) {});
            kernels[k]->setFusedLoops(k == 0);
            kernels[k]->init(2, 48000.0);
            kernels[k]->setParameter(kGateThreshold, 1.0f);
            float* base = memories[k].data();
            AudioBufferList in;
            in.mNumberBuffers = 2;
            // 2048 bytes = 512 floats per buffer.
            in.mBuffers[0] = {1, 2048, base};
            in.mBuffers[1] = {1, 2048, base + 1000};
            AudioBufferList out;
            out.mNumberBuffers = 2;
            out.mBuffers[0] = {1, 2048, base + layout.outLeft};
            out.mBuffers[1] = {1, 2048, base + layout.outRight};
            kernels[k]->setBuffers(&in, &out);
            kernels[k]->processWithEvents(AudioTimeStamp{0}, 512, nullptr, nullptr);
        }
        // The whole memory block is compared, including the parts neither kernel wrote.
        EXPECT_EQ(memories[0], memories[1]) << layout.name;
        expectSameStates(*kernels[0], *kernels[1]);
    }
}
