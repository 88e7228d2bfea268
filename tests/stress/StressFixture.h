#pragma once
// The plug-in's unit behind a StressHost, made as its factory makes it, with the calling thread
// as main thread (manual clock) and the console captured. Matrices shrink under the sanitizer
// builds (scaled()) and grow under `make stress` (YOX_STRESS_SCALE).

#include "unit/YOX_Gate_Extension_AudioUnit.h"

#include "kernel/GateParameters.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/ManualClockScope.h"
#include "tests/support/SignalGenerator.h"
#include "tests/support/StressHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace yoxtest
{

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// The size of a matrix: `normal` in the normal (RelWithDebInfo) build, `sanitized` under the
// sanitizers, both times YOX_STRESS_SCALE (1 when unset).
inline uint64_t scaled(uint64_t normal, uint64_t sanitized)
{
    uint64_t factor = 1;
    if (const char* text = std::getenv("YOX_STRESS_SCALE"); text != nullptr && *text != '\0')
        factor = std::max<uint64_t>(1, std::strtoull(text, nullptr, 10));
    return (kSanitized ? sanitized : normal) * factor;
}

class StressFixture : public ::testing::Test
{
protected:
    explicit StressFixture(std::vector<float> left = SignalGenerator::noise(48000, 11, 2.0f),
                           std::vector<float> right = SignalGenerator::noise(48000, 12, 2.0f))
        : unit(makeUnit()), host(unit, std::move(left), std::move(right))
    {
    }
    ~StressFixture() override { drain(); }

    static std::shared_ptr<YOX_Gate_Extension_AudioUnit> makeUnit()
    {
        return YOX_Gate_Extension_AudioUnit::create(YOX_Gate_Extension_AudioUnit::kComponentDescription, 0);
    }

    // Prints what the render thread queued and forgets the console's text.
    void drain()
    {
        if (unit)
            unit->drainRenderLog();
        clock.drain();
        console.clear();
    }

    void setParameter(platform::AUParameterAddress address, float value)
    {
        unit->parameterTree()->parameterWithAddress(address)->setValue(value);
    }

    // The first fault of the meters: each finite and in [0, 1].
    std::string checkMeters() const
    {
        const float meters[4] = {unit->getDynamicsValue1(), unit->getDynamicsValue2(), unit->getPeakValue1(),
                                 unit->getPeakValue2()};
        for (int i = 0; i < 4; ++i)
        {
            if (!std::isfinite(meters[i]) || meters[i] < 0.0f || meters[i] > 1.0f)
                return "meter " + std::to_string(i) + " = " + std::to_string(meters[i]);
        }
        return {};
    }

    ManualClockScope clock;
    ConsoleCapture console;
    std::shared_ptr<YOX_Gate_Extension_AudioUnit> unit;
    StressHost host;
};

} // namespace yoxtest
