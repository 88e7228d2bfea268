#pragma once
// What the kernel tests build over and over: an adapter at the parameter table's defaults, a
// host whose pull delivers drum-like bursts, a stereo burst signal over a faint noise floor, and
// the check that a value left behind by silence is not denormal.

#include "kernel/GateParameters.h"
#include "kernel/YOX_Gate_ExtensionDSPKernelAdapter.h"
#include "platform/audio/AUParameter.h"
#include "tests/support/FakeHost.h"
#include "tests/support/SignalGenerator.h"
#include "tests/support/StereoBuffer.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace yoxtest
{

// An adapter whose parameter lines go nowhere, given every default as the parameter tree does,
// and (unless asked not to) with its render resources allocated.
inline std::shared_ptr<YOX_Gate_ExtensionDSPKernelAdapter> makeAdapter(bool allocate = true)
{
    auto adapter = YOX_Gate_ExtensionDSPKernelAdapter::create();
    adapter->kernel().renderLog().setSink([](std::string_view) {});
    for (const GateParameterInfo& parameter : kGateParameters)
        adapter->setParameter(platform::AUParameter(parameter.address), parameter.defaultValue);
    if (allocate)
        adapter->allocateRenderResources();
    return adapter;
}

// A host pulling one second of decaying bursts, 900 Hz left and 200 Hz right.
inline std::unique_ptr<FakeHost> makeHost(float leftAmplitude = 0.9f, float rightAmplitude = 0.6f)
{
    std::vector<float> left(48000), right(48000);
    SignalGenerator::decayingBursts(left, 900.0, 48000.0, 1500, 0.005, leftAmplitude);
    SignalGenerator::decayingBursts(right, 200.0, 48000.0, 1100, 0.008, rightAmplitude);
    return std::make_unique<FakeHost>(left, right);
}

// Drum-like bursts on each channel, different left and right, over a faint noise floor.
inline StereoBuffer burstSignal(std::size_t frames)
{
    StereoBuffer signal(frames);
    SignalGenerator::decayingBursts(signal.left, 1000.0, 48000.0, 700, 0.004, 0.9f);
    SignalGenerator::decayingBursts(signal.right, 180.0, 48000.0, 900, 0.006, 0.7f);
    const auto floorL = SignalGenerator::noise(frames, 11, 0.01f);
    const auto floorR = SignalGenerator::noise(frames, 12, 0.01f);
    for (std::size_t i = 0; i < frames; ++i)
    {
        signal.left[i] += floorL[i];
        signal.right[i] += floorR[i];
    }
    return signal;
}

inline bool zeroOrNormal(double value)
{
    return value == 0.0 || std::fpclassify(value) == FP_NORMAL;
}
inline bool zeroOrNormal(float value)
{
    return value == 0.0f || std::fpclassify(value) == FP_NORMAL;
}

// The kernel's line for one parameter value, as it prints it.
inline std::string kernelLine(unsigned address, double value)
{
    char line[96];
    std::snprintf(line, sizeof line, "unit received parameter : address:%u, value:%f\n", address, value);
    return line;
}

} // namespace yoxtest
