#pragma once
// The tests' one way past the gate kernel's API: read-only views of its blocks, and the MIDI thru
// switch that nothing else turns on. Production code never includes this.

#include "kernel/YOX_Gate_Extension_DSPKernel.h"

class KernelTestAccess
{
public:
    static const Gate2& gate(const YOX_Gate_Extension_DSPKernel& kernel) { return kernel.gate; }
    static const BandSplitFilter3& keyFilter(const YOX_Gate_Extension_DSPKernel& kernel)
    {
        return kernel.splitB;
    }
    static const Follower& follower(const YOX_Gate_Extension_DSPKernel& kernel, int channel)
    {
        return kernel.follower[channel];
    }
    static void setMidiThru(YOX_Gate_Extension_DSPKernel& kernel, bool on) { kernel.midiThru = on; }
};
