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
        grey[i] = picture.pixels[i * 4];
    }
    return writePng(picture, PNG_FORMAT_GRAY, grey);
}

std::vector<uint8_t> encodeJpeg(const RgbaPicture& picture, int quality)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = picture.width;
    info.image_height = picture.height;
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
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

} // namespace yoxtest
