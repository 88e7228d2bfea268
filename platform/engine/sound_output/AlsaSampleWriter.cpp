/*
 * Converts a period of float channel data into the bytes of one ALSA sample format. write()
 * chooses a per-sample store function from encoding_ and hands it to writeEach, which walks the
 * samples in interleaved or planar order. writeEach moves the output pointer forward by the byte
 * count each store returns. Integer encodings go through writeIntegers, which fixes the byte width
 * and full scale as template arguments. Each integer sample is converted with toInteger, then
 * stored least significant byte first.
 */
#include "platform/engine/sound_output/AlsaSampleWriter.h"

#include <bit>

namespace platform::output
{
namespace
{

// The low `bytes` bytes of `value`, least significant first.
template <uint32_t bytes> void storeLittleEndian(uint32_t value, unsigned char* out) noexcept
{
    // With bytes = 3, value 0x00123456 is written as 0x56, 0x34, 0x12; the top byte is dropped.
    for (uint32_t byte = 0; byte < bytes; ++byte)
        out[byte] = static_cast<unsigned char>(value >> (8 * byte));
}

// Each sample through `store` (which writes one sample and answers the bytes it wrote), in the
// layout asked.
template <class Store>
void writeEach(const float* const* channels, uint32_t channelCount, uint32_t frames, bool interleaved,
               unsigned char* out, Store store) noexcept
{
    // Frame-major order: each frame's samples for all channels come before the next frame's.
    if (interleaved)
    {
        for (uint32_t frame = 0; frame < frames; ++frame)
            for (uint32_t channel = 0; channel < channelCount; ++channel)
                out += store(channels[channel][frame], out);
        return;
    }
    // Planar order: each channel's whole block is written before the next channel's block starts.
    for (uint32_t channel = 0; channel < channelCount; ++channel)
    {
        const float* const samples = channels[channel];
        for (uint32_t frame = 0; frame < frames; ++frame)
            out += store(samples[frame], out);
    }
}

template <uint32_t bytes, int32_t scale>
void writeIntegers(const float* const* channels, uint32_t channelCount, uint32_t frames, bool interleaved,
                   unsigned char* out) noexcept
{
    writeEach(channels, channelCount, frames, interleaved, out,
              [](float sample, unsigned char* to)
              {
                  // The signed-to-unsigned cast keeps two's complement, so -1 becomes 0xffffffff.
                  // Stored in 4 bytes, the top byte repeats the sign, as S24_LE requires.
                  storeLittleEndian<bytes>(static_cast<uint32_t>(AlsaSampleWriter::toInteger(sample, scale)),
                                           to);
                  return bytes;
              });
}

} // namespace

uint32_t AlsaSampleWriter::bytesPerSample(Encoding encoding)
{
    // Float32, Signed32 and Signed24In4 all use 4 bytes per sample.
    switch (encoding)
    {
    case Encoding::Signed24In3:
        return 3;
    case Encoding::Signed16:
        return 2;
    default:
        return 4;
    }
}

int32_t AlsaSampleWriter::fullScale(Encoding encoding)
{
    switch (encoding)
    {
    case Encoding::Signed32:
        return 2147483647;
    case Encoding::Signed24In4:
    case Encoding::Signed24In3:
        return 8388607;
    case Encoding::Signed16:
        return 32767;
    default:
        return 0;
    }
}

int32_t AlsaSampleWriter::toInteger(float sample, int32_t fullScale) noexcept
{
    // Only NaN compares unequal to itself.
    if (sample != sample)
        return 0;
    const float clipped = sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
    // |clipped| = mantissa * 2^-shift exactly, with shift >= 23 since |clipped| <= 1.
    const uint32_t bits = std::bit_cast<uint32_t>(clipped);
    const uint32_t exponent = (bits >> 23) & 0xffu;
    // Normal floats get their implicit leading bit restored; subnormals have none.
    const uint64_t mantissa = exponent != 0 ? ((bits & 0x7fffffu) | 0x800000u) : (bits & 0x7fffffu);
    // For 1.0f the exponent is 127, so shift is 23 and the mantissa is 2^23, giving exactly 1.
    const uint32_t shift = exponent != 0 ? 150 - exponent : 149;
    // The product is below 2^55: below one half once shifted by more than 55 bits.
    if (shift > 55)
        return 0;
    const uint64_t product = mantissa * static_cast<uint64_t>(fullScale);
    // Adding half of 2^shift before shifting rounds the magnitude half up. With 0.5 and 32767
    // (shift 24): (2^23 * 32767 + 2^23) >> 24 = 16384.
    const auto magnitude = static_cast<int32_t>((product + (uint64_t{1} << (shift - 1))) >> shift);
    // Applying the sign after rounding makes ties round away from zero.
    return (bits >> 31) != 0 ? -magnitude : magnitude;
}

void AlsaSampleWriter::write(const float* const* channels, uint32_t channelCount, uint32_t frames,
                             unsigned char* out) const noexcept
{
    // The five cases cover every enumerator; any other value leaves out untouched.
    switch (encoding_)
    {
    case Encoding::Float32:
        writeEach(channels, channelCount, frames, interleaved_, out,
                  [](float sample, unsigned char* to)
                  {
                      storeLittleEndian<4>(std::bit_cast<uint32_t>(sample), to);
                      return 4u;
                  });
        break;
    case Encoding::Signed32:
        writeIntegers<4, 2147483647>(channels, channelCount, frames, interleaved_, out);
        break;
    case Encoding::Signed24In4:
        writeIntegers<4, 8388607>(channels, channelCount, frames, interleaved_, out);
        break;
    case Encoding::Signed24In3:
        writeIntegers<3, 8388607>(channels, channelCount, frames, interleaved_, out);
        break;
    case Encoding::Signed16:
        writeIntegers<2, 32767>(channels, channelCount, frames, interleaved_, out);
        break;
    }
}

} // namespace platform::output
