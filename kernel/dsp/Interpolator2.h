#pragma once
// Value smoother of a key-filter stage. In this plug-in it is only built, never run.
//
// Threads: used by one thread at a time (its owner's).

#include <cstdint>

class Interpolator2
{
public:
    Interpolator2() = default;

    // Jumps to v at once: current and destination value both v.
    void setInitialValue(float v);

    float getCurrentValue() const { return currentValue; }
    float getDestinationValue() const { return destinationValue; }
    float getIncrease() const { return increase; }
    std::int64_t getTime() const { return time; }
    std::int64_t getDelay() const { return delay; }

private:
    float destinationValue = 0.5f;
    float currentValue = 0.5f;
    float increase = 0.f;
    std::int64_t time = 1024; // samples
    std::int64_t delay = 0;   // samples
};
