#pragma once
// A decoded picture held in memory: `height` rows of `width` pixels, top row first, four bytes per
// pixel in the order red, green, blue, alpha (alpha not premultiplied). Rows are `stride` bytes
// apart (stride == 4 * width here).
//
// Images are made from PNG or JPEG bytes; the decoder is chosen by the bytes' signature, never by
// a name or a type given elsewhere. Anything else, damaged data, and pictures wider or taller than
// kMaxDimension pixels give no image. Decoding never writes to the console.
//
// An image never changes once made; share it as std::shared_ptr<const Image>.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform::ui
{

class Image
{
public:
    // Largest width and largest height a decoded picture may have, in pixels.
    static constexpr uint32_t kMaxDimension = 16384;

    // Any thread. The picture in `data` (PNG or JPEG), or none.
    static std::shared_ptr<const Image> fromData(std::span<const uint8_t> data);

    // Any thread. A picture of the given size, every pixel transparent black. Sizes above
    // kMaxDimension are clamped to it.
    Image(uint32_t width, uint32_t height);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    std::size_t stride() const { return std::size_t{width_} * 4; }
    const uint8_t* pixels() const { return pixels_.data(); }
    uint8_t* pixels() { return pixels_.data(); }
    // The four bytes (r, g, b, a) of the pixel at column x, row y; both must be in range.
    const uint8_t* pixel(uint32_t x, uint32_t y) const { return pixels_.data() + y * stride() + x * 4; }

private:
    uint32_t width_;
    uint32_t height_;
    std::vector<uint8_t> pixels_;
};

} // namespace platform::ui
