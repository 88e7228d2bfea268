#pragma once
// Two channels of samples and a buffer list pointing at them, for render tests.

#include "platform/audio/AudioRecords.h"

#include <cstddef>
#include <vector>

namespace yoxtest
{

class StereoBuffer
{
public:
    explicit StereoBuffer(std::size_t frames, float fill = 0.0f) : left(frames, fill), right(frames, fill)
    {
        relink();
    }
    StereoBuffer(std::vector<float> leftSamples, std::vector<float> rightSamples)
        : left(std::move(leftSamples)), right(std::move(rightSamples))
    {
        relink();
    }
    StereoBuffer(const StereoBuffer& other) : left(other.left), right(other.right) { relink(); }
    StereoBuffer& operator=(const StereoBuffer&) = delete;

    // Points the list at the two channels again (after the list or the vectors were changed).
    void relink()
    {
        list = platform::AudioBufferList{};
        list.mNumberBuffers = 2;
        list.mBuffers[0] = {1, static_cast<uint32_t>(left.size() * sizeof(float)), left.data()};
        list.mBuffers[1] = {1, static_cast<uint32_t>(right.size() * sizeof(float)), right.data()};
    }

    std::vector<float> left;
    std::vector<float> right;
    platform::AudioBufferList list;
};

} // namespace yoxtest
