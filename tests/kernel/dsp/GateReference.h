#pragma once
// A slow, plain gate for comparisons: one sample at a time, written straight from the gate's
// formulas, with its coefficients copied from a configured Gate1.

#include "kernel/dsp/Gate1.h"

#include <cmath>

namespace yoxtest
{

struct ReferenceGate
{
    float threshold;
    float ratio;
    float attack;
    float release;
    float trim;
    float mix;
    bool audition;
    float level = 0.f;
    float gain = 1.f;

    explicit ReferenceGate(const Gate1& gate)
        : threshold(gate.settings().threshold), ratio(gate.settings().ratio), attack(gate.settings().attack),
          release(gate.settings().release), trim(gate.settings().trim), mix(gate.settings().mix),
          audition(gate.settings().audition)
    {
    }

    // Returns the gated x for the given key level; `root` is false for the linked form.
    float step(float x, float keyLevel, bool root)
    {
        if (keyLevel > level)
            level = level + attack * (keyLevel - level);
        else
            level = level + release * (keyLevel - level);
        gain = 1.f;
        if (!(level < threshold && level > 1e-20f))
            return x;
        float g = (ratio * (level - threshold) + threshold) / level;
        if (g < 0.f)
            g = 0.f;
        if (root)
            g = std::sqrt(g);
        gain = g;
        float y = x * g;
        if (audition)
            y = x - y;
        y = y * trim;
        return y * mix + x * (1.f - mix);
    }

    float stepSelf(float x) { return step(x, std::fabs(x), true); }
    float stepKeyed(float x, float key) { return step(x, std::fabs(key), true); }
    float stepLinked(float x, float keyA, float keyB)
    {
        return step(x, std::fabs(keyA + keyB) * 0.5f, false);
    }
};

} // namespace yoxtest
