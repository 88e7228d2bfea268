// Prints a short summary of the gate at work, without a window: what `make run` shows when there is
// no display to open the host's window on.
//
// Ten seconds of a generated drum-like stereo signal (decaying noise bursts over a quiet noise
// floor, always the same samples) go through the kernel adapter in 512-frame blocks, once per
// mode with the key filter open and on, and once bypassed. For each run: input and output level,
// the level the gate took away, the meters' largest gain reduction and peaks, and the time spent.

#include "DrumSignal.h"
#include "kernel/GateParameters.h"
#include "kernel/YOX_Gate_ExtensionDSPKernelAdapter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

using namespace platform;

namespace
{

// Used only to print the length in seconds and the realtime factor. For example, 1000 ns per frame
// gives 1e9 / (1000 × 48000) ≈ 20.8 × realtime.
constexpr double kSampleRate = 48000.0;
constexpr size_t kSeconds = 10;
// Frames per render call. Each channel's buffer is described as kBlock * 4 bytes, one float per
// frame.
constexpr AUAudioFrameCount kBlock = 512;

double decibels(double rms)
{
    // Silence gives -200 rather than minus infinity, so the table still prints a number.
    return rms > 0.0 ? 20.0 * std::log10(rms) : -200.0;
}

double rmsOf(const std::vector<float>& left, const std::vector<float>& right)
{
    double sum = 0.0;
    for (size_t i = 0; i < left.size(); ++i)
        sum += static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i];
    // One mean square over both channels together, so the result is the level of the stereo pair
    // and not of either side alone.
    return std::sqrt(sum / (2.0 * static_cast<double>(left.size())));
}

struct Output
{
    std::vector<float> left;
    std::vector<float> right;
};

struct Run
{
    const char* name;
    // The mode is sent as a float, like every other parameter value.
    float mode;
    // cutoff1 goes to the high-pass slot and cutoff2 to the low-pass slot; 0 and 1 leave the key
    // filter open.
    float cutoff1;
    float cutoff2;
    bool bypass;
};

struct Result
{
    double outputRms = 0.0;
    // The largest reading seen after any block, taken from both channels.
    float maxReduction = 0.0f;
    float maxPeak = 0.0f;
    double nsPerFrame = 0.0;
};

Result render(const Run& run, const yoxbench::DrumSignal& input)
{
    // Each run gets a fresh adapter, so no filter or envelope state carries over from the previous
    // run.
    auto adapter = YOX_Gate_ExtensionDSPKernelAdapter::create();
    adapter->kernel().renderLog().setSink([](std::string_view) {});
    // Every parameter is reset to its default first; the four calls after this overwrite only what
    // the run changes.
    for (std::size_t address = 0; address < kGateParameterCount; ++address)
        adapter->setParameter(AUParameter(address), kGateParameterDefaults[address]);
    adapter->setParameter(AUParameter(kGateMode), run.mode);
    adapter->setParameter(AUParameter(kGateInputFilterHP), run.cutoff1);
    adapter->setParameter(AUParameter(kGateInputFilterLP), run.cutoff2);
    adapter->setParameter(AUParameter(kGateBypass), run.bypass ? 1.0f : 0.0f);
    adapter->allocateRenderResources();

    size_t position = 0;
    // position is captured by reference, so each pull copies the block the loop is rendering right
    // now.
    const AURenderPullInputBlock pull = [&input, &position](AudioUnitRenderActionFlags*,
                                                            const AudioTimeStamp*, AUAudioFrameCount frames,
                                                            NSInteger, AudioBufferList* list)
    {
        std::copy_n(input.left() + position, frames, static_cast<float*>(list->mBuffers[0].mData));
        std::copy_n(input.right() + position, frames, static_cast<float*>(list->mBuffers[1].mData));
        return noErr;
    };

    const size_t frames = input.frames();
    Output output{std::vector<float>(frames), std::vector<float>(frames)};
    Result result;
    AudioBufferList list;
    list.mNumberBuffers = 2;
    const auto start = std::chrono::steady_clock::now();
    // Only whole blocks are rendered. With 480000 frames that is 937 blocks, and the last 256
    // frames are never rendered.
    for (position = 0; position + kBlock <= frames; position += kBlock)
    {
        // The buffers point straight into the output vectors at position, so the adapter writes
        // its result in place.
        list.mBuffers[0] = {1, kBlock * 4, output.left.data() + position};
        list.mBuffers[1] = {1, kBlock * 4, output.right.data() + position};
        AudioUnitRenderActionFlags flags = 0;
        // The sample time is the position in frames. An error stops the loop, and position then
        // counts only the frames that were rendered.
        if (adapter->render(&flags, AudioTimeStamp{static_cast<double>(position)}, kBlock, 0, &list, nullptr,
                            pull) != noErr)
            break;
        // The meters are read after each block; the timed span includes these reads.
        result.maxReduction =
            std::max({result.maxReduction, adapter->getDynamicsValue1(), adapter->getDynamicsValue2()});
        result.maxPeak = std::max({result.maxPeak, adapter->getPeakValue1(), adapter->getPeakValue2()});
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Dividing by position, not by the signal length, leaves the skipped tail out of the average.
    result.nsPerFrame =
        std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(position);
    // The vectors are trimmed so that unrendered zeros do not lower the output RMS.
    output.left.resize(position);
    output.right.resize(position);
    result.outputRms = rmsOf(output.left, output.right);
    return result;
}

} // namespace

int main()
{
    const yoxbench::DrumSignal input(yoxbench::DrumSignal::Shape::drums, kSeconds);
    const double inputDb = decibels(input.rms());
    std::printf(
        "YOX Gate: %.0f s of drum-like stereo at 48 kHz through the kernel adapter in %u-frame blocks\n",
        static_cast<double>(input.frames()) / kSampleRate, kBlock);
    std::printf("(default settings: threshold 0.8 = -12 dBFS, ratio 0.5, attack 0.1, release 0.5; key band "
                "0.5..0.8 when on)\n\n");
    std::printf("%-28s %9s %9s %9s %9s %8s %10s %10s\n", "run", "in dBFS", "out dBFS", "removed", "max GR",
                "peak", "ns/frame", "x realtime");

    // Runs with the key band use 0.5/0.8; the bypass run keeps mode 0 with the filter open, so
    // only the bypass parameter differs from the first run.
    const Run runs[] = {
        {"mode 0 stereo", 0, 0, 1, false},       {"mode 0 stereo, key band", 0, 0.5f, 0.8f, false},
        {"mode 1 linked", 1, 0, 1, false},       {"mode 1 linked, key band", 1, 0.5f, 0.8f, false},
        {"mode 2 mid/side", 2, 0, 1, false},     {"mode 2 mid/side, key band", 2, 0.5f, 0.8f, false},
        {"mode 3 m/s linked", 3, 0, 1, false},   {"mode 3 m/s linked, key band", 3, 0.5f, 0.8f, false},
        {"bypass (parameter 7)", 0, 0, 1, true},
    };
    for (const Run& run : runs)
    {
        const Result result = render(run, input);
        const double outputDb = decibels(result.outputRms);
        // Differences under 0.05 dB print as 0 rather than as a tiny or negative rounding.
        std::printf("%-28s %9.1f %9.1f %7.1f dB %9.2f %8.2f %10.1f %10.0f\n", run.name, inputDb, outputDb,
                    std::fabs(inputDb - outputDb) < 0.05 ? 0.0 : inputDb - outputDb, result.maxReduction,
                    result.maxPeak, result.nsPerFrame, 1e9 / (result.nsPerFrame * kSampleRate));
    }
    std::printf(
        "\nmax GR: the meters' gain reduction, 0 none .. 1 for 60 or more; peak: output peak meter, 0..1.\n");
    return 0;
}
