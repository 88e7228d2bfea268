#pragma once
// What the gate face needs of the plug-in's view controller, which implements it: where its touch
// edits go and the touch lock the face holds while a gesture on one of its hotspots lasts (so that
// the controller's own gestures leave the face alone meanwhile). The face knows the controller only
// through this interface. Main thread only; nothing here fails.

#include <cstdint>

class YOXGateViewDelegate
{
public:
    virtual ~YOXGateViewDelegate() = default;
    // A parameter changed by touch: address and new value.
    virtual void onYOXGateViewParameter(int64_t address, float value) = 0;
    // Part of the protocol; the face never calls it.
    virtual void onYOXGateViewOption(int64_t address, float value) = 0;
    // True while a gesture on one of the face's hotspots lasts, false once it ends or when a touch
    // lands outside every hotspot.
    virtual void setTouchesLocked(bool locked) = 0;
};
