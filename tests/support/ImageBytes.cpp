/*
 * Builds a test picture, encodes it to PNG or JPEG bytes in memory, then edits those bytes for
 * decoder tests. withPngSize patches fixed offsets of the first chunk and recomputes its checksum
 * with the local crc32. The JPEG edits first walk the marker segments with jpegMarkers, then patch
 * or copy bytes at the offsets it found. The edits expect well-formed input such as the encoders
 * here produce.
 */
#include "tests/support/ImageBytes.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace yoxtest
{

RgbaPicture RgbaPicture::gradient(uint32_t width, uint32_t height)
{
    RgbaPicture picture{width, height, std::vector<uint8_t>(std::size_t{width} * height * 4)};
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t* p = &picture.pixels[(std::size_t{y} * width + x) * 4];
            // The casts wrap modulo 256: x = 17 gives red 272, stored as 16; alpha 255 - x wraps
            // the same way once x passes 255.
            p[0] = static_cast<uint8_t>(x * 16);
            p[1] = static_cast<uint8_t>(y * 16);
            p[2] = 128;
            p[3] = static_cast<uint8_t>(255 - x);
        }
    }
    return picture;
}

namespace
{

std::vector<uint8_t> writePng(const RgbaPicture& picture, png_uint_32 format,
                              const std::vector<uint8_t>& pixels)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = picture.width;
    png.height = picture.height;
    png.format = format;
    png_alloc_size_t size = 0;
    // The first call, with no buffer, only asks libpng for the size it needs; the second writes
    // into a buffer of that size and sets `size` to what it wrote, hence the resize below.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr))
    {
        throw std::runtime_error("png size");
    }
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, pixels.data(), 0, nullptr))
    {
        throw std::runtime_error("png write");
    }
    bytes.resize(size);
    return bytes;
}

} // namespace

std::vector<uint8_t> encodePng(const RgbaPicture& picture)
{
    return writePng(picture, PNG_FORMAT_RGBA, picture.pixels);
}

std::vector<uint8_t> encodeGreyPng(const RgbaPicture& picture)
{
    std::vector<uint8_t> grey(std::size_t{picture.width} * picture.height);
    for (std::size_t i = 0; i < grey.size(); ++i)
    {
        // Each grey byte is the red byte of its pixel, the first of every four.
        grey[i] = picture.pixels[i * 4];
    }
    return writePng(picture, PNG_FORMAT_GRAY, grey);
}

std::vector<uint8_t> encodeJpeg(const RgbaPicture& picture, int quality, bool progressive)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The library allocates the output buffer and sets `size`; the bytes are copied out and the
    // buffer freed at the end.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = picture.width;
    info.image_height = picture.height;
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive)
    {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        // Row n starts at n * width * 4 bytes, one RGBA row per call, top first.
        JSAMPROW row =
            const_cast<uint8_t*>(&picture.pixels[std::size_t{info.next_scanline} * picture.width * 4]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

namespace
{

uint32_t crc32(const uint8_t* data, std::size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
        {
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // constant is folded in only on a set bit.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void putBigEndian(uint8_t* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
    {
        // Most significant byte first: value 0x0102 in 2 bytes gives out[0] = 1, out[1] = 2.
        out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
    }
}

// Where each marker segment of a JPEG starts (the 0xFF of its marker), up to and with the end marker.
std::vector<std::size_t> jpegMarkers(const std::vector<uint8_t>& jpeg)
{
    std::vector<std::size_t> found;
    std::size_t at = 2; // after the start-of-image marker
    while (at + 2 <= jpeg.size() && jpeg[at] == 0xFF)
    {
        found.push_back(at);
        const uint8_t marker = jpeg[at + 1];
        if (marker == 0xD9 || at + 4 > jpeg.size())
        {
            break;
        }
        // Steps over the two marker bytes plus the segment's length, which counts its own two
        // length bytes: length bytes 0x00 0x11 advance by 19.
        at += 2 + ((std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3]);
        if (marker == 0xDA)
        {
            // Entropy-coded data up to the next marker that is neither a stuffed 0xFF nor a restart.
            while (at + 1 < jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] != 0x00 &&
                                             (jpeg[at + 1] < 0xD0 || jpeg[at + 1] > 0xD7)))
            {
                ++at;
            }
        }
    }
    return found;
}

} // namespace

std::vector<uint8_t> withPngSize(std::vector<uint8_t> png, uint32_t width, uint32_t height)
{
    // Signature (8), then the IHDR chunk: length (4), type (4), width, height, ..., checksum.
    putBigEndian(&png[16], width, 4);
    putBigEndian(&png[20], height, 4);
    // The checksum covers the chunk's type and its 13 data bytes (17 from offset 12) and follows
    // them at offset 29.
    putBigEndian(&png[29], crc32(&png[12], 17), 4);
    return png;
}

std::vector<uint8_t> withJpegSize(std::vector<uint8_t> jpeg, uint32_t width, uint32_t height)
{
    for (const std::size_t at : jpegMarkers(jpeg))
    {
        const uint8_t marker = jpeg[at + 1];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
        {
            // Length (2), precision (1), height (2), width (2).
            putBigEndian(&jpeg[at + 5], height, 2);
            putBigEndian(&jpeg[at + 7], width, 2);
        }
    }
    return jpeg;
}

std::vector<uint8_t> withRepeatedLastScan(const std::vector<uint8_t>& jpeg, std::size_t extra)
{
    const std::vector<std::size_t> markers = jpegMarkers(jpeg);
    std::size_t lastScan = 0;
    for (const std::size_t at : markers)
    {
        if (jpeg[at + 1] == 0xDA)
        {
            // Keeps the last scan found, so every copy below starts at that scan's header.
            lastScan = at;
        }
    }
    // The walk ends with the end marker's position; the output is everything before it, `extra`
    // copies of the last scan (header and data), then the end marker. With extra 2, the last scan
    // appears three times.
    const std::size_t end = markers.back(); // the end marker
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    for (std::size_t i = 0; i < extra; ++i)
    {
        out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(lastScan),
                   jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    }
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(end), jpeg.end());
    return out;
}

} // namespace yoxtest
