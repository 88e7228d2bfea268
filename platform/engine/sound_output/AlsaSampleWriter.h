#pragma once
// A period of float channels written in one of the sample formats AlsaOutput plays, all
// little-endian: 32-bit float as it is (no clipping), or a signed integer of 32 bits, of 24 bits in
// 4 bytes (ALSA's S24_LE: the value in the low three bytes, sign-extended into the fourth), of 24
// bits in 3 bytes (S24_3LE) or of 16 bits.
//
// Integers: NaN is 0; any other sample is clipped to [-1, 1], scaled to full scale (2^(bits-1) - 1:
// 2147483647, 8388607, 32767) and rounded to the nearest integer, ties away from zero. The result is
// exact (the product of a float and the scale is never rounded on the way), so 1.0 is full scale and
// never overflows.
//
// Layout: interleaved, the frames one after another, each its channels' samples in order; planar
// (non-interleaved), each channel's samples in a block of frames * bytesPerSample() bytes, channel
// after channel.
//
// Threads: any; write() and toInteger() never allocate, lock or wait.

#include <cstdint>

namespace platform::output
{

class AlsaSampleWriter
{
public:
    enum class Encoding : uint8_t
    {
        Float32,
        Signed32,
        Signed24In4,
        Signed24In3,
        Signed16,
    };

    AlsaSampleWriter() = default;
    AlsaSampleWriter(Encoding encoding, bool interleaved) : encoding_(encoding), interleaved_(interleaved) {}

    Encoding encoding() const { return encoding_; }
    bool interleaved() const { return interleaved_; }
    uint32_t bytesPerSample() const { return bytesPerSample(encoding_); }

    // Writes `frames` frames of `channelCount` channels into `out`, which holds
    // frames * channelCount * bytesPerSample() bytes.
    void write(const float* const* channels, uint32_t channelCount, uint32_t frames,
               unsigned char* out) const noexcept;

    static uint32_t bytesPerSample(Encoding encoding);
    // The integer encodings' full scale; 0 for float.
    static int32_t fullScale(Encoding encoding);
    // One sample as an integer of the given full scale (at most 2^31 - 1), as described above.
    static int32_t toInteger(float sample, int32_t fullScale) noexcept;

private:
    Encoding encoding_ = Encoding::Float32;
    bool interleaved_ = true;
};

} // namespace platform::output
