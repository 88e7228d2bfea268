#pragma once
// What the gate face reports its touch edits to (the plug-in's view controller). Main thread.

#include <cstdint>

class YOXGateViewDelegate
{
public:
    virtual ~YOXGateViewDelegate() = default;
    // A parameter changed by touch: address and new value.
    virtual void onYOXGateViewParameter(int64_t address, float value) = 0;
    // Part of the protocol; the face never calls it.
    virtual void onYOXGateViewOption(int64_t address, float value) = 0;
};
