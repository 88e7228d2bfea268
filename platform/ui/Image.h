#pragma once
// A decoded picture held in memory: `height` rows of `width` pixels, top row first, four bytes per
// pixel in the order red, green, blue, alpha (alpha not premultiplied). Rows are `stride` bytes
// apart (stride == 4 * width here).
//
// Images are made from PNG or JPEG bytes; the decoder is chosen by the bytes' signature, never by
// a name or a type given elsewhere. Anything else gives no image, and so do: damaged data (a JPEG
// that ends early included, though its decoder could fill in the rest), pictures wider or taller
// than kMaxDimension pixels or of more than kMaxPixels pixels (checked from the header, before
// anything is allocated for the picture), progressive JPEGs of more than kMaxJpegScans scans, and
// any allocation that fails while decoding. Decoding never writes to the console and never throws.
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
    // Most pixels a decoded picture may have: 64 megapixels, 256 MiB of RGBA.
    static constexpr uint64_t kMaxPixels = uint64_t{64} << 20;
    // Most scans a JPEG may have (a progressive picture needs a dozen or so; each scan costs a
    // pass over the whole picture).
    static constexpr int kMaxJpegScans = 500;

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
