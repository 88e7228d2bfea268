#pragma once
// A moment of audio time: a host time (nanoseconds of the host clock), a sample time at a rate, or
// both. Immutable value; any thread.

#include <cstdint>
#include <string>

namespace platform
{

class AVAudioTime
{
public:
    // A time known only by its host time.
    explicit AVAudioTime(uint64_t hostTime);
    // A time known only by its sample time at a rate in Hz.
    AVAudioTime(int64_t sampleTime, double sampleRate);

    bool isHostTimeValid() const { return hostTimeValid_; }
    uint64_t hostTime() const { return hostTime_; }
    bool isSampleTimeValid() const { return sampleTimeValid_; }
    int64_t sampleTime() const { return sampleTime_; }
    double sampleRate() const { return sampleRate_; }

    // "<AVAudioTime: host time 0, sample time none>" / "<AVAudioTime: host time none, sample time
    // 512 at 44100 Hz>".
    std::string description() const;

private:
    uint64_t hostTime_ = 0;
    int64_t sampleTime_ = 0;
    double sampleRate_ = 0.0;
    bool hostTimeValid_ = false;
    bool sampleTimeValid_ = false;
};

} // namespace platform
