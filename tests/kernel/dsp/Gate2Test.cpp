/*
 * Tests Gate2, a stereo processor built from two gates, by checking each of its eight buffer
 * operations against a sample-by-sample composition of two reference gates. The reference gates
 * are built from Gate2's already configured gates and fed the same noisy burst inputs, and the
 * output must match bit for bit whether the buffers are fed in large, odd or single-sample blocks.
 * Further tests pin down single behaviours: how the linked modes couple the gates, that mid-side
 * work stops after 4096 frames, that non-positive counts change nothing, how sample rates are
 * validated, and what reset and init each clear.
 */
#include "kernel/dsp/Gate2.h"

#include "tests/kernel/dsp/GateReference.h"
#include "tests/support/SignalGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Signal = std::vector<float>;

// Mixes decaying bursts of the given frequency and period at 48 kHz with seeded noise of amplitude
// 0.08, so each call with a different seed, period and frequency yields a distinct signal that
// still crosses the gate thresholds.
Signal burstsOverNoise(std::size_t size, std::uint64_t seed, std::int64_t period, double frequency)
{
    Signal signal(size);
    yoxtest::SignalGenerator::decayingBursts(signal, frequency, 48000.0, period, 0.03, 0.9f);
    const auto noise = yoxtest::SignalGenerator::noise(size, seed, 0.08f);
    // Both vectors have `size` entries, so indexing the noise by `i` stays in range.
    for (std::size_t i = 0; i < size; ++i)
        signal[i] += noise[i];
    return signal;
}

// Both gates at work but set apart, so that a swapped gate shows.
void configure(Gate2& gate)
{
    gate.g(0).setThreshold(0.8f);
    gate.g(0).setRatio(0.5f);
    gate.g(0).setAttack(0.1f);
    gate.g(0).setRelease(0.3f);
    gate.g(0).setTrim(0.6f);
    gate.g(0).setMix(0.9f);
    gate.g(1).setThreshold(0.85f);
    gate.g(1).setRatio(0.7f);
    gate.g(1).setAttack(0.05f);
    gate.g(1).setRelease(0.4f);
    gate.g(1).setTrim(0.45f);
    // Only the second gate is inverted and only the first gets a mix setting, so the gates differ
    // in more than their numeric values.
    gate.g(1).setInvert(1.f);
}

// `left` and `right` are copied and processed in place; `keyLeft` and `keyRight` are read only by
// the sidechain operations, and the other operations ignore them.
struct Inputs
{
    Signal left, right, keyLeft, keyRight;
};

Inputs makeInputs(std::size_t size)
{
    // Seeds 1 to 4 with different periods and frequencies keep the four channels from lining up,
    // so a swapped channel or key changes the output.
    return {burstsOverNoise(size, 1, 5000, 220.0), burstsOverNoise(size, 2, 7000, 330.0),
            burstsOverNoise(size, 3, 4000, 110.0), burstsOverNoise(size, 4, 6500, 440.0)};
}

// What each operation must do, written sample by sample with two plain gates.
using Reference = std::function<void(yoxtest::ReferenceGate& first, yoxtest::ReferenceGate& second,
                                     const Inputs& in, Signal& left, Signal& right)>;
using Operation = std::function<void(Gate2& gate, float* left, float* right, const float* keyA,
                                     const float* keyB, std::int64_t count)>;

// `name` labels traces and lets a test pick out the mid-side cases by substring; `run` drives
// Gate2 and `reference` computes the expected buffers.
struct OperationCase
{
    std::string name;
    Operation run;
    Reference reference;
};

// Halving here makes `mid + side` give back `l` and `mid - side` give back `r`; for example l =
// 0.6 and r = 0.2 give mid 0.4 and side 0.2.
float mid(float l, float r)
{
    return (l + r) * 0.5f;
}
float side(float l, float r)
{
    return (l - r) * 0.5f;
}

std::vector<OperationCase> operations()
{
    return {
        {"processBuffers",
         [](Gate2& g, float* l, float* r, const float*, const float*, std::int64_t n)
         { g.processBuffers(l, r, n); },
         [](auto& a, auto& b, const Inputs& in, Signal& l, Signal& r)
         {
             // Each gate is keyed only by its own channel, so the two channels are gated
             // independently.
             for (std::size_t i = 0; i < l.size(); ++i)
             {
                 l[i] = a.stepSelf(in.left[i]);
                 r[i] = b.stepSelf(in.right[i]);
             }
         }},
        {"processBuffersLinked",
         [](Gate2& g, float* l, float* r, const float*, const float*, std::int64_t n)
         { g.processBuffersLinked(l, r, n); },
         [](auto& a, auto& b, const Inputs& in, Signal& l, Signal& r)
         {
             // The left gate runs over the whole buffer first, keyed from both ungated channels.
             for (std::size_t i = 0; i < l.size(); ++i)
                 l[i] = a.stepLinked(in.left[i], in.left[i], in.right[i]);
             // This loop must come after the first one finishes, because each right sample is
             // keyed from the left output it wrote.
             for (std::size_t i = 0; i < l.size(); ++i)
                 r[i] = b.stepLinked(in.right[i], in.right[i], l[i]); // the left as already gated
         }},
        {"processBuffersMidSide",
         [](Gate2& g, float* l, float* r, const float*, const float*, std::int64_t n)
         { g.processBuffersMidSide(l, r, n); },
         [](auto& a, auto& b, const Inputs& in, Signal& l, Signal& r)
         {
             for (std::size_t i = 0; i < l.size(); ++i)
             {
                 const float m = a.stepSelf(mid(in.left[i], in.right[i]));
                 const float s = b.stepSelf(side(in.left[i], in.right[i]));
                 l[i] = m + s;
                 r[i] = m - s;
             }
         }},
        {"processBuffersMidSideLinked",
         [](Gate2& g, float* l, float* r, const float*, const float*, std::int64_t n)
         { g.processBuffersMidSideLinked(l, r, n); },
         [](auto& a, auto& b, const Inputs& in, Signal& l, Signal& r)
         {
             for (std::size_t i = 0; i < l.size(); ++i)
             {
                 // The side gate is keyed by the ungated mid `m0`, not by the gated `m`; the two
                 // gates share no state, so calling them in either order gives the same result.
                 const float m0 = mid(in.left[i], in.right[i]);
                 const float s = b.stepKeyed(side(in.left[i], in.right[i]), m0);
                 const float m = a.stepSelf(m0);
                 l[i] = m + s;
                 r[i] = m - s;
             }
         }},
        {"processBuffersSidechain",
         [](Gate2& g, float* l, float* r, const float* ka, const float* kb, std::int64_t n)
         { g.processBuffersSidechain(l, r, ka, kb, n); },
         [](auto& a, auto& b, const Inputs& in, Signal& l, Signal& r)
         {
             for (std::size_t i = 0; i < l.size(); ++i)
             {
                 // Each channel is keyed only by its own key buffer: `keyLeft` for left and
                 // `keyRight` for right.
                 l[i] = a.stepKeyed(in.left[i], in.keyLeft[i]);
                 r[i] = b.stepKeyed(in.right[i], in.keyRight[i]);
             }
         }},
        {"processBuffersSidechainLinked",
         [](Gate2& g, float* l, float* r, const float* ka, const float* kb, std::int64_t n)
         { g.processBuffersSidechainLinked(l, r, ka, kb, n); },
         [](auto& a, auto& b, const Inputs& in, Signal& l, Signal& r)
         {
             for (std::size_t i = 0; i < l.size(); ++i)
             {
                 // Both gates link over the same two keys, only in swapped order, which the
                 // keyed-alike test relies on.
                 l[i] = a.stepLinked(in.left[i], in.keyLeft[i], in.keyRight[i]);
                 r[i] = b.stepLinked(in.right[i], in.keyRight[i], in.keyLeft[i]);
             }
         }},
        {"processBuffersSidechainMidSide",
         [](Gate2& g, float* l, float* r, const float* ka, const float* kb, std::int64_t n)
         { g.processBuffersSidechainMidSide(l, r, ka, kb, n); },
         [](auto& a, auto& b, const Inputs& in, Signal& l, Signal& r)
         {
             for (std::size_t i = 0; i < l.size(); ++i)
             {
                 // The mid gate is keyed by `keyLeft` and the side gate by `keyRight`.
                 const float m = a.stepKeyed(mid(in.left[i], in.right[i]), in.keyLeft[i]);
                 const float s = b.stepKeyed(side(in.left[i], in.right[i]), in.keyRight[i]);
                 l[i] = m + s;
                 r[i] = m - s;
             }
         }},
        {"processBuffersSidechainMidSideLinked",
         [](Gate2& g, float* l, float* r, const float* ka, const float* kb, std::int64_t n)
         { g.processBuffersSidechainMidSideLinked(l, r, ka, kb, n); },
         [](auto& a, auto& b, const Inputs& in, Signal& l, Signal& r)
         {
             for (std::size_t i = 0; i < l.size(); ++i)
             {
                 const float m = a.stepKeyed(mid(in.left[i], in.right[i]), in.keyLeft[i]);
                 // The side gate also takes `keyLeft`, so `keyRight` goes unread in this mode.
                 const float s = b.stepKeyed(side(in.left[i], in.right[i]), in.keyLeft[i]);
                 l[i] = m + s;
                 r[i] = m - s;
             }
         }},
    };
}

TEST(Gate2Test, EachOperationGatesAsItsPlainPerSampleComposition)
{
    // 12288 samples: blocks of 4096 divide it evenly, blocks of 1000 leave a last block of 288,
    // and blocks of 1 step per sample. None of these exceed the 4096 frames a mid-side call
    // handles.
    constexpr std::size_t kSize = 3 * 4096;
    const Inputs in = makeInputs(kSize);
    for (const OperationCase& op : operations())
    {
        for (std::int64_t block : {4096, 1000, 1})
        {
            SCOPED_TRACE(testing::Message() << op.name << ", blocks of " << block);
            auto gate = std::make_unique<Gate2>();
            configure(*gate);
            // The reference gates are built after `configure`, so they start from the same
            // settings as Gate2's gates.
            yoxtest::ReferenceGate first(gate->g(0));
            yoxtest::ReferenceGate second(gate->g(1));
            Signal expectedLeft(kSize), expectedRight(kSize);
            // The reference runs over the whole signal in one pass, so any state lost between
            // blocks shows up as a mismatch.
            op.reference(first, second, in, expectedLeft, expectedRight);

            Signal left = in.left;
            Signal right = in.right;
            for (std::size_t start = 0; start < kSize; start += block)
            {
                // `min` trims the final block when `block` does not divide `kSize`.
                const std::int64_t n = std::min<std::int64_t>(block, kSize - start);
                op.run(*gate, left.data() + start, right.data() + start, in.keyLeft.data() + start,
                       in.keyRight.data() + start, n);
            }
            for (std::size_t i = 0; i < kSize; ++i)
            {
                // The comparison is exact float equality, so each operation must perform the same
                // arithmetic as its reference. ASSERT stops at the first differing sample.
                ASSERT_EQ(left[i], expectedLeft[i]) << "left " << i;
                ASSERT_EQ(right[i], expectedRight[i]) << "right " << i;
            }
            // Equal final gains show that gate state carried across every block boundary.
            EXPECT_EQ(gate->g(0).getGain(), first.gain);
            EXPECT_EQ(gate->g(1).getGain(), second.gain);
            // These checks guard against a gate that passes its input unchanged, which would make
            // the equality above trivially true.
            EXPECT_NE(left, in.left) << "the first gate worked";
            EXPECT_NE(right, in.right) << "the second gate worked";
        }
    }
}

// Energy of the side (L - R) / 2 over the last half of the block.
double sideEnergy(const Signal& left, const Signal& right)
{
    double sum = 0.0;
    for (std::size_t i = left.size() / 2; i < left.size(); ++i)
        sum += std::pow((left[i] - right[i]) * 0.5, 2.0);
    return sum;
}

TEST(Gate2Test, MidSideLinkedAttenuatesALoudSideUnderAQuietMidWhilePlainMidSidePassesIt)
{
    const auto loud = yoxtest::SignalGenerator::sine(4096, 440.0, 48000.0, 0.5f);
    const auto quiet = yoxtest::SignalGenerator::sine(4096, 660.0, 48000.0, 0.01f);
    Signal left(4096), right(4096);
    for (std::size_t i = 0; i < 4096; ++i)
    {
        // Sum and difference make the mid exactly the quiet 0.01 sine and the side the loud 0.5
        // sine.
        left[i] = quiet[i] + loud[i];
        right[i] = quiet[i] - loud[i];
    }
    const double inputSide = sideEnergy(left, right);

    auto plain = std::make_unique<Gate2>();
    auto linked = std::make_unique<Gate2>();
    for (Gate2* gate : {plain.get(), linked.get()})
    {
        for (Gate1& g : gate->gatePair())
        {
            g.setThreshold(0.8f);
            // Ratio setting 1 is the setting the next test treats as ratio 10, so a key under
            // threshold drives the gate hard down.
            g.setRatio(1.f);
            g.setRelease(0.3f);
        }
    }
    Signal plainLeft = left, plainRight = right, linkedLeft = left, linkedRight = right;
    plain->processBuffersMidSide(plainLeft.data(), plainRight.data(), 4096);
    linked->processBuffersMidSideLinked(linkedLeft.data(), linkedRight.data(), 4096);

    // The plain mid-side side gate is keyed by the loud side itself and keeps over 90% of its
    // energy. The linked one is keyed by the quiet mid and must cut it below 1%.
    EXPECT_GT(sideEnergy(plainLeft, plainRight), 0.9 * inputSide);
    EXPECT_LT(sideEnergy(linkedLeft, linkedRight), 0.01 * inputSide);
}

TEST(Gate2Test, LinkedRightGateReadsTheLeftAsAlreadyGated)
{
    // Threshold 0.8 (0.2511887) at ratio 10 closes below 0.2260698. The left's key (0.45 + 0.01) / 2
    // = 0.23 attenuates it to about 0.077; the right's key is then (0.01 + 0.077) / 2, which closes
    // the right gate, although a key from the ungated pair would have been 0.23 again.
    auto gate = std::make_unique<Gate2>();
    for (Gate1& g : gate->gatePair())
    {
        g.setThreshold(0.8f);
        g.setRatio(1.f);
    }
    // With constant inputs the left gate's key is (0.45 + 0.01) / 2 = 0.23, just above the
    // 0.2260698 closing point.
    Signal left(4096, 0.45f), right(4096, 0.01f);
    gate->processBuffersLinked(left.data(), right.data(), 4096);

    const double T = 0.2511887, R = 10.0, key = 0.23;
    // (10 * (0.23 - 0.2511887) + 0.2511887) / 0.23 ≈ 0.1709, and 0.45 times that ≈ 0.0769, the
    // expected settled left sample.
    EXPECT_NEAR(left.back(), 0.45 * (R * (key - T) + T) / key, 1e-4);
    EXPECT_EQ(right.back(), 0.f);
    // A compression of exactly 1 goes with the fully closed right gate; the partly attenuated left
    // gate stays under 1.
    EXPECT_EQ(gate->g(1).getCompression(), 1.f);
    EXPECT_LT(gate->g(0).getCompression(), 1.f);
}

TEST(Gate2Test, SidechainLinkedKeysBothGatesAlike)
{
    const Inputs in = makeInputs(4096);
    auto gate = std::make_unique<Gate2>();
    for (Gate1& g : gate->gatePair())
    {
        g.setThreshold(0.8f);
        g.setRatio(0.5f);
    }
    Signal left = in.left, right = in.right;
    // The test checks after every 64-sample call, so level and gain must match at each block
    // boundary and not just at the end.
    for (std::size_t start = 0; start < 4096; start += 64)
    {
        gate->processBuffersSidechainLinked(left.data() + start, right.data() + start,
                                            in.keyLeft.data() + start, in.keyRight.data() + start, 64);
        ASSERT_EQ(gate->g(0).getLevel(), gate->g(1).getLevel());
        ASSERT_EQ(gate->g(0).getGain(), gate->g(1).getGain());
    }
}

TEST(Gate2Test, SidechainMidSideLinkedDoesNotReadTheSideKey)
{
    const Inputs in = makeInputs(4096);
    // The second run swaps `keyRight` for silence, so identical outputs show the operation never
    // reads its second key.
    const Signal silentKey(4096, 0.f);
    Signal outputs[2][2];
    const float* sideKeys[2] = {in.keyRight.data(), silentKey.data()};
    for (int run = 0; run < 2; ++run)
    {
        auto gate = std::make_unique<Gate2>();
        configure(*gate);
        outputs[run][0] = in.left;
        outputs[run][1] = in.right;
        gate->processBuffersSidechainMidSideLinked(outputs[run][0].data(), outputs[run][1].data(),
                                                   in.keyLeft.data(), sideKeys[run], 4096);
    }
    EXPECT_EQ(outputs[0][0], outputs[1][0]);
    EXPECT_EQ(outputs[0][1], outputs[1][1]);
}

TEST(Gate2Test, MidSideOperationsStopAfter4096Frames)
{
    // 5000 frames exceed 4096, so the last 904 frames of a single call land past the mid-side
    // limit.
    constexpr std::size_t kLong = 5000;
    const Inputs in = makeInputs(kLong);
    for (const OperationCase& op : operations())
    {
        if (op.name.find("MidSide") == std::string::npos)
            continue;
        SCOPED_TRACE(op.name);
        auto gate = std::make_unique<Gate2>();
        configure(*gate);
        Signal left = in.left, right = in.right;
        op.run(*gate, left.data(), right.data(), in.keyLeft.data(), in.keyRight.data(), kLong);
        // The first 4096 frames must change and the later ones must stay exactly as input, so
        // mid-side work stops at 4096 frames instead of wrapping or reading past the end.
        EXPECT_FALSE(std::equal(left.begin(), left.begin() + 4096, in.left.begin()))
            << "the first 4096 are gated";
        for (std::size_t i = 4096; i < kLong; ++i)
        {
            ASSERT_EQ(left[i], in.left[i]) << i;
            ASSERT_EQ(right[i], in.right[i]) << i;
        }
    }
}

TEST(Gate2Test, CountsOfZeroOrLessTouchNothing)
{
    const Inputs in = makeInputs(16);
    for (const OperationCase& op : operations())
    {
        // Zero and both negative counts must leave the buffers untouched; a level still at 0 shows
        // no gate state advanced either.
        for (std::int64_t count : {0, -1, -5000})
        {
            SCOPED_TRACE(testing::Message() << op.name << " " << count);
            auto gate = std::make_unique<Gate2>();
            configure(*gate);
            Signal left = in.left, right = in.right;
            op.run(*gate, left.data(), right.data(), in.keyLeft.data(), in.keyRight.data(), count);
            EXPECT_EQ(left, in.left);
            EXPECT_EQ(right, in.right);
            EXPECT_EQ(gate->g(0).getLevel(), 0.f);
            EXPECT_EQ(gate->g(1).getLevel(), 0.f);
        }
    }
}

TEST(Gate2Test, SampleRateReachesBothGatesAndInvalidRatesAreIgnored)
{
    auto gate = std::make_unique<Gate2>();
    // A new Gate2 starts at 48000.
    EXPECT_EQ(gate->getSamplerate(), 48000.f);
    gate->setSamplerate(44100.f);
    // Zero, a negative rate and NaN must each be ignored, leaving 44100 in place.
    for (float rate : {0.f, -1.f, std::numeric_limits<float>::quiet_NaN()})
        gate->setSamplerate(rate);
    EXPECT_EQ(gate->getSamplerate(), 44100.f);
    for (Gate1& g : gate->gatePair())
    {
        EXPECT_EQ(g.getSamplerate(), 44100.f);
        g.setAttack(0.5f);
        // The attack is converted using the gate's own rate, so this value holds only if 44100
        // reached each gate.
        EXPECT_NEAR(g.settings().attack, 0.0004140f, 6e-8);
    }
}

TEST(Gate2Test, InitRestoresDefaultsAndResetClearsStateButKeepsSettings)
{
    const Inputs in = makeInputs(4096);
    auto gate = std::make_unique<Gate2>();
    configure(*gate);
    Signal left = in.left, right = in.right;
    gate->processBuffersMidSide(left.data(), right.data(), 4096);

    // Reset follows real processing so there is state to clear. It must zero the level, return the
    // gain to 1, keep the configured settings and zero the splitter's first 4096 mid samples.
    gate->reset();
    for (Gate1& g : gate->gatePair())
    {
        EXPECT_EQ(g.getLevel(), 0.f);
        EXPECT_EQ(g.getGain(), 1.f);
    }
    EXPECT_EQ(gate->g(0).getThresholdSetting(), 0.8f);
    EXPECT_EQ(gate->g(1).getInvertSetting(), 1.f);
    for (std::size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(gate->splitter().getMid()[i], 0.f);

    // Init goes further than reset: it restores the default settings of threshold 1, invert 0 and
    // mix 1 on both gates.
    gate->init();
    for (Gate1& g : gate->gatePair())
    {
        EXPECT_EQ(g.getThresholdSetting(), 1.f);
        EXPECT_EQ(g.getInvertSetting(), 0.f);
        EXPECT_EQ(g.getMixSetting(), 1.f);
    }
}

} // namespace
