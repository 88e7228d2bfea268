#pragma once
// Encoded pictures made in memory for decoder and loader tests: PNG through libpng, JPEG through
// libjpeg. Pixels are RGBA rows, top first; JPEG drops the alpha.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace yoxtest
{

struct RgbaPicture
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels; // width * height * 4

    // A picture whose pixel (x, y) is (x * 16, y * 16, 128, 255 - x), modulo 256.
    static RgbaPicture gradient(uint32_t width, uint32_t height);
};

std::vector<uint8_t> encodePng(const RgbaPicture& picture);
// A greyscale PNG (one byte per pixel): the red channel of `picture`.
std::vector<uint8_t> encodeGreyPng(const RgbaPicture& picture);
std::vector<uint8_t> encodeJpeg(const RgbaPicture& picture, int quality = 95, bool progressive = false);

// Mutated files for decoder tests. A PNG whose header claims another size (its checksum mended,
// the pixel data left as it was).
std::vector<uint8_t> withPngSize(std::vector<uint8_t> png, uint32_t width, uint32_t height);
// A JPEG whose frame header claims another size (at most 65535 each way).
std::vector<uint8_t> withJpegSize(std::vector<uint8_t> jpeg, uint32_t width, uint32_t height);
// A JPEG whose last scan (its header and data) is repeated so that the file has `extra` more scans.
std::vector<uint8_t> withRepeatedLastScan(const std::vector<uint8_t>& jpeg, std::size_t extra);

} // namespace yoxtest
