#pragma once
// The tests' one way past the gate kernel's API: read-only views of its blocks, and the MIDI thru
// switch that nothing in the plug-in turns on. It goes through the kernel's narrow inspection
// accessors only; production code never includes this.

#include "kernel/YOX_Gate_Extension_DSPKernel.h"

class KernelTestAccess
{
public:
    static const Gate2& gate(const YOX_Gate_Extension_DSPKernel& kernel) { return kernel.gateBlock(); }
    static const BandSplitFilter3& keyFilter(const YOX_Gate_Extension_DSPKernel& kernel)
    {
        return kernel.keyFilterBlock();
    }
    static const Follower& follower(const YOX_Gate_Extension_DSPKernel& kernel, int channel)
    {
        return kernel.followerBlock(channel);
    }
    static void setMidiThru(YOX_Gate_Extension_DSPKernel& kernel, bool on) { kernel.setMidiThru(on); }
};
